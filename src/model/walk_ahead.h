// walk_ahead - walks for positions whose bytes are known before their turn, taken early and side
// by side so that their cache misses overlap.
//
// Between two rebuilds a link only ever changes from 0 to a new leaf, and a walk's steps depend
// only on the links it follows and on window bytes that no longer change. So a walk for a later
// position, taken in today's tree, is the beginning of the walk that position takes at its turn:
// the steps are the same as long as each follows a link that is already set. An early walk takes
// only such plain steps. It stops before a node where it would link the new position (a leaf may
// be attached there by then), where the walk at its turn would try a chain skip (which looks at
// the predictions, see chain_skips), or where its log is full; at the
// position's turn the walk goes on from there (a WalkPoint) with the firings noted so far. A walk
// that ties at full length is complete: the tied node lies on the path whatever has been linked
// since. Firings can be noted early: which nodes fire, with which candidates, depends only on the
// agreements along the path, not on the predictions.
//
// One early walk alone would wait for memory at every node as the normal walk does. Several are
// kept in flight and stepped in turn, one node each, with the next node of each fetched ahead, so
// that their cache misses overlap.
//
// Only the encoder knows its bytes ahead; the decoder learns each byte by decoding it and walks
// the normal way.
#pragma once

#include <array>
#include <cstdint>

#include "model/chain_skips.h"
#include "model/context_tree.h"
#include "model/context_walk.h"
#include "model/early_step.h"
#include "model/firing_log.h"
#include "model/history_window.h"
#include "model/prefix_tops.h"

namespace tovix {

struct WalkAhead {
    // Walks in flight at most: those for the newest position and the SLOTS - 1 after it. A power
    // of two: a position's walk lives in slot position % SLOTS.
    static constexpr std::uint32_t SLOTS = 16;
    // While the tree holds fewer positions than this (18 MiB of window and links) it stays mostly
    // in the caches, and stepping walks in turn costs more than it saves: with walks that start at
    // their pair's top, -b0 encodes 1.1 to 1.3 times as fast without.
    static constexpr std::uint32_t MIN_TREE_POSITIONS = 1u << 21;
    static constexpr std::uint32_t CAPACITY = EarlyWalk::CAPACITY;

    std::array<EarlyWalk, SLOTS> walks;
    std::array<std::array<std::uint16_t, CAPACITY>, SLOTS> fired;
    std::uint32_t walking = 0;      // one bit per slot whose walk has not stopped yet
    // Bytes equal to the one before, in a row, ending at StoredAhead::look_ahead_end - 1: the run
    // test of suffix_compare (same_suffix_as_before), counted along as the bytes are stored.
    std::uint32_t equal_neighbours = 0;
    std::uint32_t min_tree_positions = MIN_TREE_POSITIONS;

    // Forgets every early walk and what it stored ahead: the tree they walked is gone (a rebuild),
    // the bytes told turned out other, or the model starts anew.
    void discard(StoredAhead& stored);

    // The newest position is p and the next bytes of the input are upcoming .. upcoming_end:
    // stores those that fit ahead of p in the window (at most SLOTS - 1, and not past its last
    // position: the one after it runs a rebuild) and starts walks for them. Positions inside a run of one byte value get
    // no early walk: their walk is a replay of the one before; nor do those `stored` gives the
    // crew, whose bytes it stored already. Walks start where `tops` says.
    void start_walks(HistoryWindow& window, const ContextTree& tree, const PrefixTops& tops, std::uint32_t p,
                     const std::uint8_t* upcoming, const std::uint8_t* upcoming_end, StoredAhead& stored) {
        // Inline: below the tree size the call would cost every byte for nothing.
        if (p - WINDOW_ORIGIN >= min_tree_positions) start_walks_from_tree(window, tree, tops, p, upcoming, upcoming_end, stored);
    }
    void start_walks_from_tree(HistoryWindow& window, const ContextTree& tree, const PrefixTops& tops, std::uint32_t p,
                               const std::uint8_t* upcoming, const std::uint8_t* upcoming_end, StoredAhead& stored);

    // If p has an early walk: steps the walks in flight until p's has stopped, copies its firings
    // into `log` (just started) and returns it (valid until the next start_walks). Null if p has
    // none.
    const EarlyWalk* take(const ContextTree& tree, const std::uint8_t* buffer, std::uint32_t p,
                          FiringLog& log);
};

}  // namespace tovix
