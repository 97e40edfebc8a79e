// rank_table - one move-towards-front list of all 256 symbols per context symbol.
//
// List c holds at rank j the byte lists[c * 256 + j]; every list starts as the identity and stays
// a permutation, since both rank steps only rotate a stretch of one list.
#pragma once

#include <array>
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

    std::uint32_t rank_of(std::uint32_t context, std::uint8_t symbol) const {
        const std::uint8_t* l = list(context);
        return static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(std::memchr(l, symbol, 256)) - l);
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
        const void* found = std::memchr(l, static_cast<int>(context), SHORT_RANK_COUNT);
        if (found == nullptr) return;
        const auto rank = static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(found) - l);
        std::memmove(l + rank, l + rank + 1, SHORT_RANK_COUNT - rank);
        l[SHORT_RANK_COUNT] = static_cast<std::uint8_t>(context);
    }
};

}  // namespace tovix
