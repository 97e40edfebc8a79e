// golden_inputs - the one golden original too large to commit, made from a committed one.
//
// The container beside it was written from exactly these bytes: changing anything here (the
// length, the generator, its constants) breaks the golden test, not the codec.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tovix_test {

// Bytes enough to fill the 1 MiB window of buffermode 0 and pass its rebuild.
inline constexpr std::size_t REPEATED_PROSE_LENGTH = 1'200'000;

// The prose repeated end to end, with one byte in every 4 to 16 KiB replaced by a lower-case
// letter, so that the model keeps meeting new contexts while the container stays small.
inline std::vector<std::uint8_t> repeated_prose(const std::vector<std::uint8_t>& prose) {
    std::vector<std::uint8_t> out;
    if (prose.empty()) return out;
    out.reserve(REPEATED_PROSE_LENGTH);
    while (out.size() < REPEATED_PROSE_LENGTH) out.push_back(prose[out.size() % prose.size()]);
    std::uint32_t lcg = 12345;
    const auto next = [&lcg] {
        lcg = lcg * 1664525u + 1013904223u;
        return lcg >> 8;
    };
    for (std::size_t at = 4096 + next() % 12288; at < out.size(); at += 4096 + next() % 12288)
        out[at] = static_cast<std::uint8_t>('a' + next() % 26);
    return out;
}

}  // namespace tovix_test
