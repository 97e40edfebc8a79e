// rank_table - one move-towards-front list of all 256 symbols per context symbol.
//
// List c holds at rank j the byte lists[c * 256 + j]; every list starts as the identity and stays
// a permutation, since both rank steps only rotate a stretch of one list.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace tovix {

// Ranks 0..15 are those a 4-bit rank value can carry; a list's own symbol is kept out of them.
inline constexpr std::uint32_t SHORT_RANK_COUNT = 16;

struct RankTable {
    std::array<std::uint8_t, 256 * 256> lists;

    void reset() {
        for (std::uint32_t c = 0; c < 256; ++c)
            for (std::uint32_t j = 0; j < 256; ++j) lists[c * 256 + j] = static_cast<std::uint8_t>(j);
    }

    const std::uint8_t* list(std::uint32_t context) const { return lists.data() + context * 256; }
    std::uint8_t* list(std::uint32_t context) { return lists.data() + context * 256; }

    // Symbols mostly stand near the front of their list: a scan of eight ranks at a time, inline,
    // finds them in a step or two where a library call would cost more than the search.
    std::uint32_t rank_of(std::uint32_t context, std::uint8_t symbol) const {
        const std::uint8_t* l = list(context);
        std::uint32_t rank = 0;
        for (;;) {
            if (const std::uint64_t found = matches_in(l + rank, symbol); found != 0) return rank + first_match(found);
            rank += 8;
        }
    }

    std::uint8_t symbol_at(std::uint32_t context, std::uint32_t rank) const { return list(context)[rank]; }

    // The symbol at rank r moves to rank r / 2; the ones in between move one rank down the list.
    void halve_rank(std::uint32_t context, std::uint32_t rank) {
        if (rank == 0) return;
        std::uint8_t* l = list(context);
        const std::uint8_t symbol = l[rank];
        const std::uint32_t target = rank >> 1;
        std::memmove(l + target + 1, l + target, rank - target);
        l[target] = symbol;
    }

    // If the context's own symbol stands in ranks 0..15 of its list, it moves to rank 16 and the
    // ones after it move up; from rank 16 on it stays.
    void demote_own_symbol(std::uint32_t context) {
        std::uint8_t* l = list(context);
        const auto symbol = static_cast<std::uint8_t>(context);
        std::uint32_t rank = 0;
        std::uint64_t found = matches_in(l, symbol);
        if (found == 0) {
            found = matches_in(l + 8, symbol);
            if (found == 0) return;
            rank = 8;
        }
        rank += first_match(found);
        std::memmove(l + rank, l + rank + 1, SHORT_RANK_COUNT - rank);
        l[SHORT_RANK_COUNT] = symbol;
    }

private:
    // The high bit of each byte of the eight at `ranks` that equals `symbol`, and maybe of bytes
    // after the first that does (a borrow), which first_match never reaches; 0 if none does.
    // Byte i of the word is ranks[i] whatever the host's byte order.
    static std::uint64_t matches_in(const std::uint8_t* ranks, std::uint8_t symbol) {
        constexpr std::uint64_t ONES = 0x0101010101010101ull;
        std::uint64_t word;
        std::memcpy(&word, ranks, sizeof word);
        if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
        const std::uint64_t zero_where_equal = word ^ (ONES * symbol);
        return (zero_where_equal - ONES) & ~zero_where_equal & (ONES << 7);
    }
    static std::uint32_t first_match(std::uint64_t found) {
        return static_cast<std::uint32_t>(std::countr_zero(found)) >> 3;
    }
};

}  // namespace tovix
