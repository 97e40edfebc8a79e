// early_step - the state of one early walk (see walk_ahead), one plain step of it, and where it starts,
// for the model's own thread and for the walk crew's threads (see walk_crew).
//
// A crew thread reads links that the model's thread may be storing at the same moment: it loads
// them atomically, with acquire order, so that the bytes of a newly linked node, stored before
// its link, are there when it reads them. The model's thread is the only one that stores links
// and loads its own plainly.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "model/chain_skips.h"
#include "model/context_tree.h"
#include "model/context_walk.h"
#include "model/firing_log.h"
#include "model/prefix_tops.h"
#include "model/suffix_compare.h"

namespace tovix {

// The state of one early walk; its firings are noted beside it (in WalkAhead::fired, or a crew
// thread's).
struct EarlyWalk {
    // Firings an early walk notes before it stops and leaves the rest to the walk at its turn.
    static constexpr std::uint32_t CAPACITY = 128;

    std::uint32_t position = 0;  // the position walked for; 0: none
    WalkPoint point;             // where the walk stands
    std::uint32_t count = 0;     // firings noted (see FiringLog)
    std::uint32_t best_match_length = 1;
    // How the walk stopped on point.node: in the middle (the walk at its turn goes on from
    // there), where its way had no child yet (at its turn the position is linked there if that
    // link is 0 still; leaf_agreed and leaf_greater say how), or on a full-length tie (the walk
    // is complete: the tied node is on the path whatever was linked since, and it has fired).
    enum class End : std::uint8_t { elsewhere, leaf, tie };
    End end = End::elsewhere;
    bool leaf_greater = false;
    std::uint32_t leaf_agreed = 0;
    // Where the walk started at the top of its first two or four bytes (see prefix_tops): what the
    // part above that top promotes, which the walk's firings come after; 0 where it started higher.
    std::uint32_t above = 0;
    std::uint32_t top_bytes = 0;  // the length of that prefix: 2 or 4; 0 where it started higher
};

// What a step needs of the tree, held in locals: read through the tree, it would be loaded again
// after every store to a walk.
struct TreeView {
    const std::uint32_t* links;
    const std::uint8_t* buffer;
    std::uint32_t position_mask;
    std::uint32_t position_bits;
    std::uint32_t compare_length;
    std::uint32_t capped_from;

    static TreeView of(const ContextTree& tree, const std::uint8_t* buffer) {
        return TreeView{tree.links, buffer, tree.position_mask, tree.position_bits, tree.compare_length,
                        tree.capped_from};
    }
};

// A link as a walker on another thread than the model's reads it.
inline std::uint32_t load_shared_link(const std::uint32_t* links, std::size_t index) {
    return std::atomic_ref<std::uint32_t>(const_cast<std::uint32_t&>(links[index])).load(std::memory_order_acquire);
}

// Where a crew thread's walk met its first chain (see ChainCrossing): the walk as it stood there,
// ready for the walk at its turn to try a chain skip, and the steps taken along the chain since.
struct ChainCrossing {
    // Steps a crew thread takes along chains for one walk before it leaves the rest to the walk at
    // the position's turn after all (counters and sorted records make chains of thousands).
    static constexpr std::uint32_t STEPS = 256;

    EarlyWalk at_chain;
    std::uint32_t steps = 0;  // 0: the walk has met no chain yet

    // Back to where the chain began: what the walk leaves for its turn is then as if it had
    // stopped there.
    void give_up(EarlyWalk& walk) const {
        walk = at_chain;
        walk.end = EarlyWalk::End::elsewhere;
    }
};

// One plain step of an early walk, or none when the node needs what only the walk at the
// position's turn can do. Returns whether the walk stepped. SHARED: the walker is not on the
// model's thread. A walker on the model's thread stops where the walk at its turn would try a
// chain skip; one on another thread (given `crossing`) goes on node by node, the plain walk,
// which the skip only shortens, up to ChainCrossing::STEPS nodes or a full log, and then goes back
// to where it would have stopped: the coding thread then mostly links.
template <bool SHARED>
inline bool step_early_walk(EarlyWalk& walk, std::uint16_t* fired, const TreeView tree,
                            ChainCrossing* crossing = nullptr) {
    const std::uint32_t node = walk.point.node;
    std::uint32_t count = walk.count;
    std::uint32_t best = walk.best_match_length;
    const bool on_chain = SHARED && crossing != nullptr && crossing->steps != 0;
    if (on_chain && (count + 1 > EarlyWalk::CAPACITY || ++crossing->steps > ChainCrossing::STEPS)) [[unlikely]] {
        crossing->give_up(walk);
        return false;
    }
    if (count + 1 > EarlyWalk::CAPACITY) return false;
    bool go_greater = false;
    const std::uint32_t agreed =
        agreement_and_turn(tree.buffer, walk.position, node, walk.point.known, tree.compare_length, go_greater);
    WalkPoint next = walk.point;
    next.count_streaks(agreed, go_greater);
    if (!on_chain && WalkPoint::probes(next.as_expected, next.turns, agreed, walk.point.expected)) [[unlikely]] {
        // The turn tries a chain skip at this node: leave the rest to it, with the streaks one
        // short of where they stand, so that its own count brings them back. An early walk never
        // jumps, and one that went on node by node along such a chain took more steps than the
        // walks at their turn, which jump it (16 MiB of counters: 18 steps per early walk, against
        // 15 nodes a byte for the whole walk when decoding).
        if (next.as_expected == ChainSkips::PROBE_AS_EXPECTED) walk.point.as_expected = ChainSkips::PROBE_AS_EXPECTED - 1;
        if (next.turns >= ChainSkips::PROBE_TURNS && agreed > walk.point.expected) {
            walk.point.turns = ChainSkips::PROBE_TURNS - 1;
            walk.point.turned_greater = !go_greater;
        }
        if (!SHARED || crossing == nullptr) return false;
        crossing->at_chain = walk;
        crossing->steps = 1;
    }
    const std::size_t index = 2 * std::size_t{node} + go_greater;
    const std::uint32_t link = SHARED ? load_shared_link(tree.links, index) : tree.links[index];
    const std::uint32_t child = link & tree.position_mask;
    if (child == 0 && agreed != tree.compare_length) [[unlikely]] {
        walk.end = EarlyWalk::End::leaf;  // not fired: the turn fires it as it links
        walk.leaf_agreed = agreed;
        walk.leaf_greater = go_greater;
        return false;
    }

    FiringLog::note_node(fired, count, best, tree.buffer[node + 1], agreed);
    walk.count = count;
    walk.best_match_length = best;
    if (agreed == tree.compare_length) [[unlikely]] {
        walk.end = EarlyWalk::End::tie;
        return false;
    }

    next.step_to(child, link >> tree.position_bits, agreed, tree.capped_from);
    walk.point = next;
    // The walk's next step comes after one step of each other walk: time for these to arrive.
    // The word compared there ends `known` bytes before the child, and its candidate byte follows
    // it: the two ends of what it reads.
    __builtin_prefetch(tree.links + 2 * std::size_t{child});
    __builtin_prefetch(tree.buffer + child - next.known - 7);
    __builtin_prefetch(tree.buffer + child + 1);
    return true;
}

// Starts the early walk of position q from the deepest start the tops know now: the top of its
// first byte (or the root), or below a pair's or four bytes' top whose part above is known, which
// the walk's turn applies first. The walk at its turn may know more by then: between rebuilds a
// top only goes from 0 to its prefix's oldest node and then stays, and so does a summary (a four
// bytes' slot may go to another prefix, but what a walk read there holds for its own four bytes
// until the rebuild). That changes nothing: a walk that starts higher passes through the same
// top, and its part above fires onto the predictions what the summary of that part would promote
// (see prefix_tops), then meets the same nodes from there on; so the early walk is the beginning
// of the turn's walk wherever it started, and the turn goes on from where it stands. A rebuild,
// which clears the tops, discards the early walks. A walker on another thread reads the tops as
// they are stored (see PrefixTops::walk_start and deep_top).
template <bool SHARED>
inline void begin_early_walk(EarlyWalk& walk, const PrefixTops& tops, const std::uint8_t* buffer, std::uint32_t q,
                             std::uint32_t compare_length) {
    walk.position = q;
    const std::uint32_t prefix = PrefixTops::prefix_of(buffer, q);
    walk.point = tops.walk_start<SHARED>(prefix);
    walk.above = 0;
    walk.top_bytes = 0;
    const std::uint32_t top = tops.pair_top_below<SHARED>(prefix, walk.point, compare_length);
    if (const std::uint32_t above = tops.summary_above<SHARED>(prefix); top != 0 && above != 0) {
        const DeepTop deep = tops.deep_top<SHARED>(buffer, q, compare_length);
        const TopStart start = PrefixTops::start_below_known(top, above, deep);
        walk.point = start.point;
        walk.above = start.above;
        walk.top_bytes = start.top_bytes;
    }
    walk.end = EarlyWalk::End::elsewhere;
    walk.count = 0;
    walk.best_match_length = 1;
}

}  // namespace tovix
