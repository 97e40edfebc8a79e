/*
 * Stores the input bytes known after the newest position in the window, starts tree walks for
 * them, and hands each walk over at its position's turn. start_walks_from_tree resumes at
 * stored.look_ahead_end, so successive calls add only new positions; take then steps the
 * unfinished walks together until the wanted one stops. Both find a walk by position % SLOTS and
 * share the `walking` bits.
 */
#include "model/walk_ahead.h"

#include <bit>
#include <cstring>

#include "model/chain_skips.h"
#include "model/suffix_compare.h"

namespace tovix {
void WalkAhead::discard(StoredAhead& stored) {
    // take accepts a slot only if its position matches, so 0 empties it and old firings can stay.
    for (EarlyWalk& walk : walks) walk.position = 0;
    walking = 0;
    stored.set_look_ahead_end(0);
    equal_neighbours = 0;
}

void WalkAhead::start_walks_from_tree(HistoryWindow& window, const ContextTree& tree, const PrefixTops& tops, std::uint32_t p,
                            const std::uint8_t* upcoming, const std::uint8_t* upcoming_end,
                            StoredAhead& stored) {
    std::uint8_t* const buffer = window.buffer;
    const std::uint32_t compare_length = tree.compare_length;
    std::uint32_t written_end = stored.look_ahead_end;
    if (written_end <= p) {
        written_end = p + 1;
        // Equal neighbours ending at p, as far as they decide whether a run goes on.
        equal_neighbours = suffix_agreement(buffer, p, p - 1, compare_length);
    }
    // With p = 100 the last q is 115: q = 116 would share slot 4 with p, whose walk may not be
    // taken yet.
    std::uint32_t end = p + SLOTS;
    if (end > window.end() - 1) end = window.end() - 1;
    const std::uint64_t known_ahead = static_cast<std::uint64_t>(upcoming_end - upcoming);
    if (end > p + 1 + known_ahead) end = static_cast<std::uint32_t>(p + 1 + known_ahead);
    // In locals: the byte stores below could alias the record.
    const std::uint32_t crew_end = stored.crew_end;
    const std::uint32_t crew_walks_from = stored.crew_walks_from;
    for (std::uint32_t q = written_end; q < end; ++q) {
        const std::uint8_t byte = upcoming[q - (p + 1)];
        // Crew threads may be reading the bytes below crew_end, so those are not written again.
        if (q >= crew_end) buffer[q] = byte;
        equal_neighbours = byte == buffer[q - 1] ? equal_neighbours + 1 : 0;
        EarlyWalk& walk = walks[q % SLOTS];
        if (equal_neighbours >= compare_length || q >= crew_walks_from) {
            // Also drops the slot's older walk, which take would otherwise keep stepping.
            walk.position = 0;
            walking &= ~(1u << (q % SLOTS));
            continue;
        }
        begin_early_walk<false>(walk, tops, buffer, q, compare_length);
        walking |= 1u << (q % SLOTS);
        __builtin_prefetch(buffer + q - 7);
    }
    // Never moves back, even when fewer bytes are known than before.
    stored.set_look_ahead_end(end > written_end ? end : written_end);
}

const EarlyWalk* WalkAhead::take(const ContextTree& tree, const std::uint8_t* buffer,
                                 std::uint32_t p, FiringLog& log) {
    const std::uint32_t slot = p % SLOTS;
    EarlyWalk& walk = walks[slot];
    if (walk.position != p) return nullptr;
    const TreeView view = TreeView::of(tree, buffer);
    const std::uint32_t bit = 1u << slot;
    while ((walking & bit) != 0) {
        // Iterates over a copy, since stopped walks clear their bits in `walking`.
        for (std::uint32_t in_flight = walking; in_flight != 0; in_flight &= in_flight - 1) {
            const std::uint32_t other = static_cast<std::uint32_t>(std::countr_zero(in_flight));
            if (!step_early_walk<false>(walks[other], fired[other].data(), view)) walking &= ~(1u << other);
        }
    }
    std::memcpy(log.fired.data(), fired[slot].data(), walk.count * sizeof fired[slot][0]);
    log.count = walk.count;
    log.best_match_length = walk.best_match_length;
    return &walk;
}

}  // namespace tovix
