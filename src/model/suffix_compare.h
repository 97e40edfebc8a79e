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

}  // namespace tovix
