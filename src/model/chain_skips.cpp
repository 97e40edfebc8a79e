/*
 * Keeps the recorded skips in a set-associative table whose memory is taken once at its largest
 * size, while only the first sets are in use. Recording goes through the same placing routine that
 * growth uses to spread entries again, and evictions since the last clear or growth decide when
 * the sets double.
 */
#include "model/chain_skips.h"

#include <algorithm>
#include <bit>

namespace tovix {

namespace {

// One set per 256 positions, as a power of two: a window of 2^22 positions gives 22 - 8 = 14 bits,
// while 2^16 gives 8, which the minimum raises to 12.
std::uint32_t largest_set_bits_for(std::uint32_t window_length) {
    const std::uint32_t window_bits = static_cast<std::uint32_t>(std::bit_width(window_length)) - 1;
    const std::uint32_t spacing_bits = static_cast<std::uint32_t>(std::countr_zero(ChainSkips::MAX_SET_SPACING));
    const std::uint32_t largest = window_bits > spacing_bits ? window_bits - spacing_bits : 0;
    return std::max(ChainSkips::LEAST_LARGEST_SET_BITS, largest);
}

}  // namespace

bool ChainSkips::allocate(std::uint32_t window_length) {
    return allocate_sets(FIRST_SET_BITS, largest_set_bits_for(window_length));
}

std::size_t ChainSkips::bytes_for(std::uint32_t window_length) {
    const std::uint32_t bits = std::max(std::max(FIRST_SET_BITS, 1u), largest_set_bits_for(window_length));
    return (std::size_t{1} << bits) * WAYS * sizeof(ChainSkip);
}

bool ChainSkips::allocate_sets(std::uint32_t first_bits, std::uint32_t largest_bits) {
    // With 0 bits, set_of would shift a 32-bit hash by 32, which is undefined.
    set_bits = std::max(first_bits, 1u);
    max_set_bits = std::max(set_bits, largest_bits);
    next_victim = 0;
    evictions = 0;
    if (!storage.allocate((std::size_t{1} << max_set_bits) * WAYS * sizeof(ChainSkip))) {
        slots = nullptr;
        return false;
    }
    slots = static_cast<ChainSkip*>(storage.data());
    return true;
}

// False only when a live entry of another key was overwritten, which record counts as an eviction.
bool ChainSkips::store(const ChainSkip& skip) {
    const std::size_t set = set_of(skip.start, skip.greater != 0);
    std::size_t empty = WAYS;
    for (std::uint32_t way = 0; way < WAYS; ++way) {
        ChainSkip& held = slots[set + way];
        if (held.start == skip.start && held.greater == skip.greater && held.depth == skip.depth) {
            held = skip;
            return true;
        }
        if (held.start == 0 && empty == WAYS) empty = way;
    }
    if (empty == WAYS) {
        empty = next_victim;
        next_victim = next_victim + 1 == WAYS ? 0 : next_victim + 1;
        slots[set + empty] = skip;
        return false;
    }
    slots[set + empty] = skip;
    return true;
}

void ChainSkips::record(const ChainSkip& skip) {
    if (store(skip)) return;
    evictions += 1;
    // At 10 set bits this takes 1,024 * 5 = 5,120 evictions.
    if (evictions >= entry_count() && set_bits < max_set_bits) grow();
}

void ChainSkips::grow() {
    const std::size_t old_sets = std::size_t{1} << set_bits;
    // Raised before any store, since set_of must already pick by one more hash bit.
    set_bits += 1;
    next_victim = 0;
    evictions = 0;
    // From the last set down: old set s moves to new sets 2s and 2s + 1, over old sets 2s and
    // 2s + 1, which have moved already (or, for s = 0, over itself and old set 1).
    for (std::size_t s = old_sets; s-- > 0;) {
        // Copied out first, because for set 0 the fill below wipes the source too.
        ChainSkip held[WAYS];
        std::copy_n(slots + s * WAYS, WAYS, held);
        std::fill_n(slots + 2 * s * WAYS, 2 * WAYS, ChainSkip{});
        // A set's WAYS entries fit in the two new sets without giving one up.
        for (const ChainSkip& skip : held)
            if (skip.start != 0) store(skip);
    }
}

void ChainSkips::clear() {
    std::fill_n(slots, entry_count(), ChainSkip{});
    next_victim = 0;
    evictions = 0;
}

}  // namespace tovix
