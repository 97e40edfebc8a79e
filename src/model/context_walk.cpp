#include "model/context_walk.h"

#include <bit>

#include "model/suffix_compare.h"

namespace tovix {
namespace {

// Both children of a node are known once its links are in: fetching their suffixes and links
// while the node is compared hides most of the next step's wait, whichever side the walk takes.
[[gnu::always_inline]] inline void prefetch_children(const std::uint8_t* bytes, const std::uint32_t* links,
                                                     std::uint32_t position_mask, std::uint32_t node) {
    const std::uint32_t* const pair = links + 2 * std::size_t{node};
    const std::uint32_t lesser_node = pair[0] & position_mask;
    const std::uint32_t greater_node = pair[1] & position_mask;
    __builtin_prefetch(bytes + lesser_node - 7);
    __builtin_prefetch(links + 2 * std::size_t{lesser_node});
    __builtin_prefetch(bytes + greater_node - 7);
    __builtin_prefetch(links + 2 * std::size_t{greater_node});
}

// Where a crossing of a chain stands (see Walker::cross_chain): the node whose link it takes
// next, and the walk's turn there.
struct ChainPoint {
    std::uint32_t node;
    bool turn;
};

// How a crossing node by node ended.
struct Crossed {
    ChainPoint at;          // the node it stopped on
    std::uint32_t nodes;    // nodes it crossed
    bool deeper;            // it stopped before a child that agrees in more bytes
};

// The walk's state lives in locals of walk_from(); the rarer steps (chains, a full log) work on
// these members, which walk_from() brings up to date before it calls them.
struct Walker {
    ContextTree& tree;
    const std::uint8_t* buffer;
    std::uint32_t p;
    ChainSkips& skips;
    FiringLog& log;
    PredictionList& predictions;
    // Where a crossing stops before a child that agrees in more bytes, the walk tries a chain skip
    // at that child: as if it had turned back and forth up to it (see WalkPoint::probes).
    std::uint32_t turns_after_chain = 0;
    bool turned_deeper = false;  // the walk's turn at that child

    void fire(std::uint32_t node, std::uint32_t agreed) { log.fire(predictions, buffer[node + 1], agreed); }

    // Applies the firings noted so far, which decide the predictions, and tells whether these are
    // now distinct.
    bool settle_predictions_distinct() {
        log.apply_pending(predictions);
        return predictions_distinct(predictions);
    }

    // Fires every node of a recorded skip at once: each agrees in `agreed` bytes, so each fires
    // once or none does. With one or two distinct candidates a short sequence does what their
    // offers do to any predictions (see ChainSkip::replay_few); with three, on distinct
    // predictions only the last three distinct candidates decide the outcome.
    void fire_skip(const ChainSkip& skip, std::uint32_t agreed) {
        if (agreed < log.best_match_length) return;
        if (skip.distinct < 3) {
            skip.replay_few([&](std::uint8_t candidate) { log.note(predictions, candidate); });
        } else {
            for (std::uint32_t i = skip.distinct; i-- > 0;) log.note(predictions, skip.recent[i]);
        }
        log.best_match_length = agreed;
    }

    // Notes a node of the skip being recorded, at which the walk turns `turn`, in the bound of
    // that side.
    static void bound_by(ChainSkip& skip, std::uint8_t theirs, bool turn) {
        const bool greater = skip.greater != 0;
        if (turn == greater) {
            if (greater ? theirs > skip.bound : theirs < skip.bound) skip.bound = theirs;
        } else if (skip.turns_back == 0 || (greater ? theirs < skip.bound_back : theirs > skip.bound_back)) {
            skip.turns_back = 1;
            skip.bound_back = theirs;
        }
    }

    // The walk stands on `node`, agreeing in exactly `agreed` bytes and turning `go_greater`, as it
    // did at the nodes before (see ChainSkips::PROBE_AS_EXPECTED and PROBE_TURNS). Jumps over a
    // recorded skip that starts here if the new suffix is sure to agree and turn as recorded at
    // each of its nodes; then, or from here, crosses node by node as long as each next node agrees
    // in `agreed` bytes too (or is a node of another key between two that do), and records (or
    // lengthens) the skip. Returns the node it stops on, whose link the walk takes next, and
    // leaves the walk's turn there in `go_greater`: the walk's agreement changes after it, or it
    // has no child that way (see turns_after_chain).
    [[gnu::noinline]] std::uint32_t cross_chain(std::uint32_t node, std::uint32_t agreed, bool& go_greater) {
        ChainSkip skip;
        skip.start = node;
        skip.greater = go_greater ? 1 : 0;
        skip.min_agreement = ChainSkip::NO_LINK_BOUND;
        skip.bound = buffer[node - agreed];
        ChainPoint at{node, go_greater};
        const bool jumped = jump_recorded(skip, at, agreed);
        skip.depth = ChainSkip::nine_bits(agreed);
        const Crossed crossed = cross_nodes(skip, at, agreed);
        const bool long_skip = jumped || crossed.nodes >= ChainSkips::MIN_SKIP_NODES;
        if (jumped ? crossed.nodes > 0 : long_skip) skips.record(skip);
        // Past a long skip, deeper down a sorted chain, the next one may start at the child.
        turns_after_chain = crossed.deeper && long_skip ? ChainSkips::PROBE_TURNS - 1 : 0;
        go_greater = crossed.at.turn;
        return crossed.at.node;
    }

    // Whether the skip recorded from the start (at any depth) may be jumped by the new suffix,
    // which agrees with the start in `agreed` bytes and parts from it with byte `ours`, turning
    // `greater`.
    static bool may_jump(const ChainSkip& recorded, std::uint32_t agreed, std::uint8_t ours, bool greater) {
        // Every link along it vouches for more than `agreed` bytes: the walk agrees with each of
        // its nodes as with the start.
        const bool vouched = agreed < recorded.min_agreement && recorded.others == 0 && recorded.turns_back == 0;
        // Recorded at this depth, the rule of the bound: ours lies beyond every node's byte there.
        const bool same_depth = recorded.depth == agreed;
        const bool between =
            (greater ? ours > recorded.bound : ours < recorded.bound) &&
            (recorded.turns_back == 0 || (greater ? ours < recorded.bound_back : ours > recorded.bound_back));
        return vouched || (same_depth && between);
    }

    // Jumps over the skip recorded from the start, `at`, where the new suffix is sure to agree and
    // turn as recorded at each of its nodes, firing them all at once; `skip` (the one being
    // recorded) then takes it over and `at` moves to its end. Returns whether it jumped.
    bool jump_recorded(ChainSkip& skip, ChainPoint& at, std::uint32_t agreed) {
        const ChainSkip* const recorded = skips.find(at.node, at.turn, agreed);
        if (recorded == nullptr) return false;
        if (!may_jump(*recorded, agreed, buffer[p - agreed], at.turn)) return false;
        if (recorded->distinct >= 3 && !settle_predictions_distinct()) return false;
        fire_skip(*recorded, agreed);
        // The skip goes on being recorded at this depth. Its bound there is exact either way:
        //  - recorded at this depth, its own bound;
        //  - jumped because vouched, recorded at another depth: each of its nodes agrees with the
        //    start in more than `agreed` bytes, so its byte `agreed` back is the start's, which
        //    skip.bound holds. (Nothing would change with the other depth's bound in its place: a
        //    later walk that finds the skip at this depth agrees with the start in these `agreed`
        //    bytes and turns the recorded way there, so its byte lies beyond the start's already;
        //    only the bytes of the nodes crossed after the jump, which bound_by adds exactly, can
        //    stop it, and a bound further out only stops it sooner.)
        const std::uint8_t bound = recorded->depth == agreed ? recorded->bound : skip.bound;
        skip = *recorded;
        skip.bound = bound;
        at = ChainPoint{recorded->end, recorded->end_greater != 0};
        return true;
    }

    // Crosses node by node from `from` while each next node agrees in `agreed` bytes too (or is a
    // node of another key between two that do), recording each in `skip`.
    Crossed cross_nodes(ChainSkip& skip, const ChainPoint from, std::uint32_t agreed) {
        std::uint32_t node = from.node;
        bool turn = from.turn;
        std::uint32_t crossed = 0;
        for (;;) {
            const std::uint32_t link = tree.link(node, turn);
            std::uint32_t child = tree.child_of(link);
            if (child == 0) return Crossed{{node, turn}, crossed, false};
            // The next link taken is the child's, on the side its comparison gives: fetch both
            // while that comparison waits for the child's bytes, instead of after it.
            __builtin_prefetch(tree.links + 2 * std::size_t{child});
            const std::uint32_t child_agreement = tree.agreement_of(link);
            bool child_turn = turn;
            if (child_agreement < agreed && child_agreement < tree.capped_from) {
                // Below the cap a link holds the exact agreement, except one that holds 0, which
                // may have been forgotten (see ContextTree::forget_agreement_with).
                if (child_agreement == 0) return Crossed{{node, turn}, crossed, false};
                // A node of another key: the skip goes on if the node after it is one of its own.
                child = step_over(child, child_agreement, agreed, turn, child_turn);
                if (child == 0) return Crossed{{node, turn}, crossed, false};
                skip.others = 1;
                crossed += 1;
            } else if (child_agreement <= agreed) {  // the link doesn't vouch: compare
                // At the cap (a lower bound only) the child may agree as much.
                const std::uint32_t child_agreed =
                    agreement_and_turn(buffer, p, child, child_agreement, tree.compare_length, child_turn);
                if (child_agreed != agreed) {
                    turned_deeper = child_turn;
                    return Crossed{{node, turn}, crossed, child_agreed > agreed};
                }
            }
            if (child_agreement < skip.min_agreement) skip.min_agreement = ChainSkip::nine_bits(child_agreement);
            bound_by(skip, buffer[child - agreed], child_turn);
            node = child;
            turn = child_turn;
            fire(node, agreed);
            skip.offer(buffer[node + 1]);
            skip.end = node;
            skip.end_greater = turn ? 1 : 0;
            crossed += 1;
        }
    }

    // `other` is the child, on the side `turn`, of a node the walk agrees with in `agreed` bytes
    // and that agrees with `other` in fewer, `parted`: the walk agrees with `other` in `parted`
    // bytes and turns the other way there (it parts from `other` where the node does). Returns
    // the child `other` leads the walk to if the walk agrees with it in `agreed` bytes again,
    // with the walk's turn there in `next_turn`; else 0.
    std::uint32_t step_over(std::uint32_t other, std::uint32_t parted, std::uint32_t agreed, bool turn,
                            bool& next_turn) const {
        const std::uint32_t link = tree.link(other, !turn);
        const std::uint32_t next = tree.child_of(link);
        if (next == 0) return 0;
        const std::uint32_t link_agreement = tree.agreement_of(link);
        const std::uint32_t known = link_agreement < parted ? link_agreement : parted;
        return agreement_and_turn(buffer, p, next, known, tree.compare_length, next_turn) == agreed ? next : 0;
    }

    [[gnu::noinline]] std::uint32_t spill(std::uint32_t count) {
        log.count = count;
        log.spill_now(predictions);
        return log.count;
    }

    void store_log(std::uint32_t count, std::uint32_t best) {
        log.count = count;
        log.best_match_length = best;
    }

    // The common step, kept in locals: state read through a reference would be loaded again
    // after every note the walk stores. A walk TO_STOP ends where it reaches `stop`, before its
    // step there, and links nothing.
    template <bool TO_STOP>
    bool walk_from(const WalkPoint& from, std::uint32_t stop) {
        const std::uint8_t* const bytes = buffer;
        const std::uint32_t newest = p;
        const std::uint32_t compare_length = tree.compare_length;
        std::uint32_t* const links = tree.links;
        const std::uint32_t position_mask = tree.position_mask;
        const std::uint32_t position_bits = tree.position_bits;
        const std::uint32_t capped_from = tree.capped_from;
        std::uint16_t* const fired = log.fired.data();
        std::uint32_t count = log.count;
        std::uint32_t best = log.best_match_length;
        std::uint32_t node = from.node;
        std::uint32_t known = from.known;
        std::uint32_t expected = from.expected;
        std::uint32_t as_expected = from.as_expected;
        std::uint32_t turns = from.turns;
        bool turned_greater = from.turned_greater;
        for (;;) {
            if (TO_STOP && node == stop) {
                store_log(count, best);
                return false;
            }
            prefetch_children(bytes, links, position_mask, node);
            bool go_greater = false;
            const std::uint32_t agreed = agreement_and_turn(bytes, newest, node, known, compare_length, go_greater);
            if (count + 1 > FiringLog::CAPACITY) [[unlikely]] count = spill(count);
            FiringLog::note_node(fired, count, best, bytes[node + 1], agreed);
            if (agreed == compare_length) [[unlikely]] {  // a full-length tie: p stays out
                store_log(count, best);
                if constexpr (!TO_STOP) tree.last_node = node;
                return false;
            }
            as_expected = WalkPoint::next_as_expected(as_expected, agreed, expected);
            turns = WalkPoint::next_turns(turns, go_greater, turned_greater);
            turned_greater = go_greater;
            if (WalkPoint::probes(as_expected, turns, agreed, expected)) [[unlikely]] {
                store_log(count, best);
                node = cross_chain(node, agreed, go_greater);
                count = log.count;
                best = log.best_match_length;
                as_expected = 0;  // the next chain skip is checked for afresh
                turns = turns_after_chain;
                turned_greater = turns == 0 ? go_greater : !turned_deeper;
            }
            std::uint32_t& slot = links[2 * std::size_t{node} + go_greater];
            const std::uint32_t link = slot;
            const std::uint32_t child = link & position_mask;
            if (child == 0) {
                store_log(count, best);
                if constexpr (TO_STOP) return false;
                ContextTree::store_new_link(slot, tree.make_link(newest, agreed));
                tree.last_node = node;
                return true;
            }
            known = WalkPoint::known_at_child(link >> position_bits, agreed);
            expected = WalkPoint::expected_at_child(link >> position_bits, agreed, known, capped_from);
            node = child;
        }
    }
};

}  // namespace

bool walk_and_insert(ContextTree& tree, const std::uint8_t* buffer, std::uint32_t p, ChainSkips& skips,
                     FiringLog& log, PredictionList& predictions, const WalkPoint& from) {
    const bool linked = Walker{tree, buffer, p, skips, log, predictions}.walk_from<false>(from, 0);
    log.apply_pending(predictions);
    return linked;
}

void walk_to(ContextTree& tree, const std::uint8_t* buffer, std::uint32_t p, ChainSkips& skips, FiringLog& log,
             PredictionList& predictions, const WalkPoint& from, std::uint32_t stop) {
    Walker{tree, buffer, p, skips, log, predictions}.walk_from<true>(from, stop);
    log.apply_pending(predictions);
}

}  // namespace tovix
