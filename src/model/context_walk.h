// context_walk - the walk that inserts the newest position into the context tree and fires the
// predictions on its way.
//
// Every node whose suffix agrees with the new one offers the byte that followed it, and the offer
// is taken whenever the node's agreement reaches or passes the longest found so far for this byte
// (ties go to the node met last). The walk then links the new position where it ended, unless it
// ended on a full-length tie.
//
// The direction at each node is close to a coin flip, so the common step takes no branch on it:
// the comparison's words give the direction, the direction picks one of the node's two links by
// index, and a firing is noted by a store and an add (see firing_log). Long chains along which the
// agreement stays the same are crossed by a separate path, which takes and records chain skips
// (see chain_skips).
#pragma once

#include <cstdint>

#include "model/chain_skips.h"
#include "model/context_tree.h"
#include "model/firing_log.h"
#include "model/prediction_list.h"

namespace tovix {

// Where a walk stands before its step at `node`: a walk can stop there and go on later from the
// same point, with the firings it has noted so far.
struct WalkPoint {
    std::uint32_t node = WINDOW_ORIGIN;
    std::uint32_t known = 0;  // bytes the new suffix is known to agree in with node
    // What the walk agrees in with node if node is one of a chain skip's nodes (see chain_skips):
    // `known`, or the walk's agreement with the node before where the link between them holds the
    // cap (a lower bound).
    std::uint32_t expected = 0;
    // Nodes in a row up to node where the walk agreed in just the bytes it expected: so it does
    // along a chain skip's nodes, which it checks for at ChainSkips::PROBE_AS_EXPECTED nodes.
    std::uint32_t as_expected = 0;
    // Nodes in a row up to node at which the walk turned the other way than at the one before,
    // which it checks for at ChainSkips::PROBE_TURNS nodes; and how it turned at the last.
    std::uint32_t turns = 0;
    bool turned_greater = false;

    // Masked rather than chosen: whether the agreement stays is as hard to predict as the turn.
    static std::uint32_t next_as_expected(std::uint32_t as_expected, std::uint32_t agreed, std::uint32_t expected) {
        return (as_expected + 1) & (0u - static_cast<std::uint32_t>(agreed == expected));
    }
    static std::uint32_t next_turns(std::uint32_t turns, bool go_greater, bool turned_greater) {
        return (turns + 1) & (0u - static_cast<std::uint32_t>(go_greater != turned_greater));
    }
    // Whether the walk tries a chain skip at a node (see chain_skips).
    static bool probes(std::uint32_t as_expected, std::uint32_t turns, std::uint32_t agreed, std::uint32_t expected) {
        return as_expected == ChainSkips::PROBE_AS_EXPECTED || (turns >= ChainSkips::PROBE_TURNS && agreed > expected);
    }

    // The walk agrees with node in `agreed` bytes and turns `go_greater` there: counts the node in
    // the two streaks.
    void count_streaks(std::uint32_t agreed, bool go_greater) {
        as_expected = next_as_expected(as_expected, agreed, expected);
        turns = next_turns(turns, go_greater, turned_greater);
        turned_greater = go_greater;
    }

    // Moves on to `child`, reached from node, with which the walk agrees in `agreed` bytes, by a
    // link that holds `link_agreement`: the walk agrees with the child in at least the lesser of
    // the two, and expects `agreed` where the link holds the cap (at or above `capped_from`).
    void step_to(std::uint32_t child, std::uint32_t link_agreement, std::uint32_t agreed, std::uint32_t capped_from) {
        node = child;
        known = known_at_child(link_agreement, agreed);
        expected = expected_at_child(link_agreement, agreed, known, capped_from);
    }
    static std::uint32_t known_at_child(std::uint32_t link_agreement, std::uint32_t agreed) {
        return link_agreement > agreed ? agreed : link_agreement;
    }
    static std::uint32_t expected_at_child(std::uint32_t link_agreement, std::uint32_t agreed, std::uint32_t known,
                                           std::uint32_t capped_from) {
        return link_agreement >= capped_from ? agreed : known;
    }
};

// Walks for the suffix of the newest position p from `from` (the root, or where an early walk
// stopped, see walk_ahead), noting its firings in `log` (started by the caller, holding the
// firings before `from`) and applying them to the predictions, and links p in. Returns whether p
// was linked (false: a full-length tie left it out). Leaves tree.last_node at the node the walk
// ended on.
bool walk_and_insert(ContextTree& tree, const std::uint8_t* buffer, std::uint32_t p, ChainSkips& skips,
                     FiringLog& log, PredictionList& predictions, const WalkPoint& from = WalkPoint{});

// Walks for p's suffix from `from` until it reaches `stop`, a node the walk is sure to meet,
// firing the nodes before it into `log` (started by the caller) and the predictions; links
// nothing and leaves tree.last_node as it was.
void walk_to(ContextTree& tree, const std::uint8_t* buffer, std::uint32_t p, ChainSkips& skips, FiringLog& log,
             PredictionList& predictions, const WalkPoint& from, std::uint32_t stop);

}  // namespace tovix
