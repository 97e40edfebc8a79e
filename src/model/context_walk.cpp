#include "model/context_walk.h"

#include <bit>

#include "model/suffix_compare.h"

namespace tovix {
namespace {

// The walk's state lives in locals of run(); the rarer steps (chains, a full log) work on these
// members, which run() brings up to date before it calls them.
struct Walker {
    ContextTree& tree;
    const std::uint8_t* buffer;
    std::uint32_t p;
    ChainSkips& skips;
    FiringLog& log;
    PredictionList& predictions;
    // Where a crossing stops before a child that agrees in more bytes, the walk tries a stretch
    // at that child: as if it had turned back and forth up to it (see WalkPoint::probes).
    std::uint32_t turns_after_chain = 0;
    bool turned_deeper = false;  // the walk's turn at that child

    void fire(std::uint32_t node, std::uint32_t agreed) { log.fire(predictions, buffer[node + 1], agreed); }

    // Brings the predictions up to date first: the walk's firings so far decide.
    bool predictions_distinct() {
        log.apply_pending(predictions);
        const PredictionList& list = predictions;
        return list.first != list.second && list.second != list.third && list.first != list.third;
    }

    // Fires every node of a recorded stretch at once: each of its own agrees in `agreed` bytes,
    // so each fires once or none does. With one or two distinct candidates a short sequence does
    // what its offers do to any predictions (see ChainSkip::replay_few); with three, on distinct
    // predictions only the last three distinct candidates decide the outcome.
    void fire_stretch(const ChainSkip& skip, std::uint32_t agreed) {
        if (agreed < log.threshold) return;
        if (skip.distinct < 3) {
            skip.replay_few([&](std::uint8_t candidate) { log.note(predictions, candidate); });
        } else {
            for (std::uint32_t i = skip.distinct; i-- > 0;) log.note(predictions, skip.recent[i]);
        }
        log.threshold = agreed;
    }

    // Notes a node of the stretch, at which the walk turns `turn`, in the bound of that side.
    static void bound_by(ChainSkip& stretch, std::uint8_t theirs, bool turn) {
        const bool greater = stretch.greater != 0;
        if (turn == greater) {
            if (greater ? theirs > stretch.bound : theirs < stretch.bound) stretch.bound = theirs;
        } else if (stretch.turns_back == 0 || (greater ? theirs < stretch.bound_back : theirs > stretch.bound_back)) {
            stretch.turns_back = 1;
            stretch.bound_back = theirs;
        }
    }

    // The walk stands on `node`, agreeing in exactly `agreed` bytes and turning `go_greater`, as it
    // did at the nodes before (see ChainSkips::PROBE_RUN and PROBE_TURNS). Jumps over a recorded
    // stretch that starts here if the new suffix is sure to agree and turn as recorded at each of
    // its nodes; then, or from here, crosses node by node as long as each next node agrees in
    // `agreed` bytes too (or is a node of another key between two that do), and records (or
    // lengthens) the stretch. Returns the node it stops on, whose link the walk takes next, and
    // leaves the walk's turn there in `go_greater`: the walk's agreement changes after it, or it
    // has no child that way (see turns_after_chain).
    [[gnu::noinline]] std::uint32_t cross_chain(std::uint32_t node, std::uint32_t agreed, bool& go_greater) {
        const std::uint32_t start = node;
        // The new suffix's byte where it parts from the start node.
        const std::uint8_t ours = buffer[p - agreed];
        ChainSkip stretch;
        stretch.start = start;
        stretch.greater = go_greater ? 1 : 0;
        stretch.min_agreement = ChainSkip::NO_LINK_BOUND;
        stretch.bound = buffer[start - agreed];
        bool turn = go_greater;
        bool jumped = false;
        if (const ChainSkip* const skip = skips.find(start, go_greater, agreed); skip != nullptr) {
            const bool same_depth = skip->depth == agreed;
            const bool between = (go_greater ? ours > skip->bound : ours < skip->bound) &&
                                 (skip->turns_back == 0 || (go_greater ? ours < skip->bound_back : ours > skip->bound_back));
            const bool vouched = agreed < skip->min_agreement && skip->others == 0 && skip->turns_back == 0;
            if ((vouched || (same_depth && between)) && (skip->distinct < 3 || predictions_distinct())) {
                fire_stretch(*skip, agreed);
                // Where the stretch's nodes agree in more than `agreed` bytes with the start,
                // their bytes `agreed` back are the start's (and the walk turns alike at all).
                const std::uint8_t bound = same_depth ? skip->bound : stretch.bound;
                stretch = *skip;
                stretch.bound = bound;
                node = skip->end;
                turn = skip->end_greater != 0;
                jumped = true;
            }
        }
        stretch.depth = agreed & 0x1FF;
        bool deeper = false;
        std::uint32_t crossed = 0;
        for (;;) {
            const std::uint32_t link = tree.link(node, turn);
            std::uint32_t child = tree.child_of(link);
            if (child == 0) break;
            // The next link taken is the child's, on the side its comparison gives: fetch both
            // while that comparison waits for the child's bytes, instead of after it.
            __builtin_prefetch(tree.links + 2 * std::size_t{child});
            const std::uint32_t child_agreement = tree.agreement_of(link);
            bool child_turn = turn;
            if (child_agreement < agreed && child_agreement < tree.capped_from) {
                // Below the cap a link holds the exact agreement, except one that holds 0, which
                // may have been forgotten (see ContextTree::forget_agreement_with).
                if (child_agreement == 0) break;
                // A node of another key: the stretch goes on if the node after it is one of its own.
                child = step_over(child, child_agreement, agreed, turn, child_turn);
                if (child == 0) break;
                stretch.others = 1;
                crossed += 1;
            } else if (child_agreement <= agreed) {  // the link doesn't vouch: compare
                // At the cap (a lower bound only) the child may agree as much.
                const std::uint32_t child_agreed =
                    agreement_and_turn(buffer, p, child, child_agreement, tree.compare_length, child_turn);
                if (child_agreed != agreed) {
                    deeper = child_agreed > agreed;
                    turned_deeper = child_turn;
                    break;
                }
            }
            if (child_agreement < stretch.min_agreement) stretch.min_agreement = child_agreement & 0x1FF;
            bound_by(stretch, buffer[child - agreed], child_turn);
            node = child;
            turn = child_turn;
            fire(node, agreed);
            stretch.offer(buffer[node + 1]);
            stretch.end = node;
            stretch.end_greater = turn ? 1 : 0;
            crossed += 1;
        }
        const bool long_stretch = jumped || crossed >= ChainSkips::MIN_STRETCH;
        if (jumped ? crossed > 0 : long_stretch) skips.record(stretch);
        // Past a long stretch, deeper down a sorted chain, the next one may start at the child.
        turns_after_chain = deeper && long_stretch ? ChainSkips::PROBE_TURNS - 1 : 0;
        go_greater = turn;
        return node;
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

    // The common step, kept in locals: state read through a reference would be loaded again
    // after every note the walk stores. A walk TO_STOP ends where it reaches `stop`, before its
    // step there, and links nothing.
    template <bool TO_STOP>
    bool run(const WalkPoint& from, std::uint32_t stop) {
        const std::uint8_t* const bytes = buffer;
        const std::uint32_t newest = p;
        const std::uint32_t compare_length = tree.compare_length;
        std::uint32_t* const links = tree.links;
        const std::uint32_t position_mask = tree.position_mask;
        const std::uint32_t position_bits = tree.position_bits;
        std::uint16_t* const fired = log.fired.data();
        std::uint32_t count = log.count;
        std::uint32_t threshold = log.threshold;

        const std::uint32_t capped_from = tree.capped_from;
        std::uint32_t node = from.node;
        std::uint32_t known = from.known;  // bytes p is known to agree in with node
        std::uint32_t expected = from.expected;
        std::uint32_t run = from.run;
        std::uint32_t turns = from.turns;
        bool turned_greater = from.turned_greater;
        for (;;) {
            if constexpr (TO_STOP) {
                if (node == stop) {
                    log.count = count;
                    log.threshold = threshold;
                    return false;
                }
            }
            // Both children are known once the node's links are in: start fetching their suffixes
            // and links while this node is compared, whichever side the walk then takes.
            const std::uint32_t* const pair = links + 2 * std::size_t{node};
            const std::uint32_t lesser_node = pair[0] & position_mask;
            const std::uint32_t greater_node = pair[1] & position_mask;
            __builtin_prefetch(bytes + lesser_node - 7);
            __builtin_prefetch(links + 2 * std::size_t{lesser_node});
            __builtin_prefetch(bytes + greater_node - 7);
            __builtin_prefetch(links + 2 * std::size_t{greater_node});

            bool go_greater = false;
            const std::uint32_t agreed = agreement_and_turn(bytes, newest, node, known, compare_length, go_greater);

            // Fire (see FiringLog::fire): a store and an add whether or not the node fires.
            if (count + 1 > FiringLog::CAPACITY) [[unlikely]] count = spill(count);
            fired[count] = FiringLog::entry_for(bytes[node + 1], agreed, threshold);
            count += agreed >= threshold;
            threshold = agreed > threshold ? agreed : threshold;

            if (agreed == compare_length) [[unlikely]] {  // a full-length tie: p stays out
                log.count = count;
                log.threshold = threshold;
                if constexpr (!TO_STOP) tree.last_node = node;
                return false;
            }
            run = WalkPoint::next_run(run, agreed, expected);
            turns = WalkPoint::next_turns(turns, go_greater, turned_greater);
            turned_greater = go_greater;
            if (WalkPoint::probes(run, turns, agreed, expected)) [[unlikely]] {
                log.count = count;
                log.threshold = threshold;
                node = cross_chain(node, agreed, go_greater);
                count = log.count;
                threshold = log.threshold;
                run = 0;  // the next stretch is checked for afresh
                turns = turns_after_chain;
                turned_greater = turns == 0 ? go_greater : !turned_deeper;
            }

            std::uint32_t& slot = links[2 * std::size_t{node} + go_greater];
            const std::uint32_t link = slot;
            const std::uint32_t child = link & position_mask;
            if (child == 0) {
                log.count = count;
                log.threshold = threshold;
                if constexpr (TO_STOP) return false;
                slot = tree.make_link(newest, agreed);
                tree.last_node = node;
                return true;
            }
            const std::uint32_t child_agreement = link >> position_bits;
            known = child_agreement > agreed ? agreed : child_agreement;
            expected = child_agreement >= capped_from ? agreed : known;
            node = child;
        }
    }
};

}  // namespace

bool walk_and_insert(ContextTree& tree, const std::uint8_t* buffer, std::uint32_t p, ChainSkips& skips,
                     FiringLog& log, PredictionList& predictions, const WalkPoint& from) {
    const bool linked = Walker{tree, buffer, p, skips, log, predictions}.run<false>(from, 0);
    log.apply_pending(predictions);
    return linked;
}

void walk_to(ContextTree& tree, const std::uint8_t* buffer, std::uint32_t p, ChainSkips& skips, FiringLog& log,
             PredictionList& predictions, const WalkPoint& from, std::uint32_t stop) {
    Walker{tree, buffer, p, skips, log, predictions}.run<true>(from, stop);
    log.apply_pending(predictions);
}

}  // namespace tovix
