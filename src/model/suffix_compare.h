// suffix_compare - how many bytes two window positions agree in, newest byte first.
//
// A little-endian 64-bit load of the 8 bytes that end at position q holds byte q in its most
// significant byte, byte q - 1 below it, and so on; comparing two such words compares the newest
// bytes first, and the leading zero bits of their xor count the agreeing bytes.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace tovix {

inline std::uint64_t load_word_ending_at(const std::uint8_t* buffer, std::uint32_t position) {
    std::uint64_t word;
    std::memcpy(&word, buffer + position - 7, sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    return word;
}

// Number of agreeing bytes buffer[a - i] == buffer[b - i] for i = 0, 1, ..., capped at
// compare_length (1..257). Reads at most compare_length + 7 bytes back from each position, which
// the window's front guard covers.
inline std::uint32_t suffix_agreement(const std::uint8_t* buffer, std::uint32_t a, std::uint32_t b,
                                      std::uint32_t compare_length) {
    std::uint32_t agreed = 0;
    for (;;) {
        const std::uint64_t diff = load_word_ending_at(buffer, a - agreed) ^ load_word_ending_at(buffer, b - agreed);
        if (diff != 0) {
            agreed += static_cast<std::uint32_t>(std::countl_zero(diff)) >> 3;
            return agreed < compare_length ? agreed : compare_length;
        }
        agreed += 8;
        if (agreed >= compare_length) return compare_length;
    }
}

// Whether p's compared suffix equals that of p - 1: p continues a run of one byte value, so its
// walk meets what the walk of p - 1 met, and where that one tied it is replayed (see firing_log).
// The one test of it: the model's walk (with a shortcut for a run known to go on), the early
// walks and the crew's threads, which take no walk for such a position, all ask it here.
inline bool same_suffix_as_before(const std::uint8_t* buffer, std::uint32_t p, std::uint32_t compare_length) {
    return buffer[p] == buffer[p - 1] && suffix_agreement(buffer, p, p - 1, compare_length) == compare_length;
}

// Number of bytes p agrees in with node, given that the first `known` agree, capped at the
// compared length; `go_greater` gets the direction when they differ within it. The two words hold
// the newest bytes most significant, so the words compare as their first differing byte.
inline std::uint32_t agreement_and_turn(const std::uint8_t* buffer, std::uint32_t p, std::uint32_t node,
                                        std::uint32_t known, std::uint32_t compare_length, bool& go_greater) {
    std::uint32_t agreed = known;
    for (;;) {
        const std::uint64_t ours = load_word_ending_at(buffer, p - agreed);
        const std::uint64_t theirs = load_word_ending_at(buffer, node - agreed);
        if (ours != theirs) [[likely]] {
            agreed += static_cast<std::uint32_t>(std::countl_zero(ours ^ theirs)) >> 3;
            go_greater = ours > theirs;
            return agreed < compare_length ? agreed : compare_length;
        }
        agreed += 8;
        if (agreed >= compare_length) return compare_length;
    }
}

}  // namespace tovix
