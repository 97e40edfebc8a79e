#include "model/walk_ahead.h"

#include <bit>
#include <cstring>

#include "model/chain_skips.h"
#include "model/suffix_compare.h"

namespace tovix {
namespace {

// What a step needs of the tree, held in locals: read through the tree, it would be loaded again
// after every store to a walk.
struct TreeView {
    const std::uint32_t* links;
    const std::uint8_t* buffer;
    std::uint32_t position_mask;
    std::uint32_t position_bits;
    std::uint32_t compare_length;
    std::uint32_t capped_from;
};

// One plain step of an early walk, or none when the node needs what only the walk at the
// position's turn can do. Returns whether the walk stepped.
inline bool step(EarlyWalk& walk, std::uint16_t* fired, const TreeView tree) {
    const std::uint32_t node = walk.point.node;
    const std::uint32_t count = walk.count;
    const std::uint32_t threshold = walk.threshold;
    if (count + 1 > WalkAhead::CAPACITY) return false;
    bool go_greater = false;
    const std::uint32_t agreed =
        agreement_and_turn(tree.buffer, walk.position, node, walk.point.known, tree.compare_length, go_greater);
    const std::uint32_t run = WalkPoint::next_run(walk.point.run, agreed, walk.point.expected);
    const std::uint32_t turns = WalkPoint::next_turns(walk.point.turns, go_greater, walk.point.turned_greater);
    const bool by_turns = turns >= ChainSkips::PROBE_TURNS && agreed > walk.point.expected;
    if (run >= ChainSkips::PROBE_RUN || by_turns) [[unlikely]] {
        // The turn tries a stretch at this node: leave the rest to it. An early walk never jumps,
        // and one that went on node by node along such a chain took more steps than the walks at
        // their turn, which jump it (16 MiB of counters: 18 steps per early walk, against 15 nodes
        // a byte for the whole walk when decoding).
        if (run >= ChainSkips::PROBE_RUN) walk.point.run = ChainSkips::PROBE_RUN - 1;
        if (by_turns) {
            walk.point.turns = ChainSkips::PROBE_TURNS - 1;
            walk.point.turned_greater = !go_greater;
        }
        return false;
    }
    const std::uint32_t link = tree.links[2 * std::size_t{node} + go_greater];
    const std::uint32_t child = link & tree.position_mask;
    if (child == 0 && agreed != tree.compare_length) [[unlikely]] {
        walk.end = EarlyWalk::End::leaf;  // not fired: the turn fires it as it links
        walk.leaf_agreed = agreed;
        walk.leaf_greater = go_greater;
        return false;
    }

    fired[count] = FiringLog::entry_for(tree.buffer[node + 1], agreed, threshold);
    walk.count = count + (agreed >= threshold);
    walk.threshold = agreed > threshold ? agreed : threshold;
    if (agreed == tree.compare_length) [[unlikely]] {
        walk.end = EarlyWalk::End::tie;
        return false;
    }

    const std::uint32_t child_agreement = link >> tree.position_bits;
    const std::uint32_t known = child_agreement > agreed ? agreed : child_agreement;
    const std::uint32_t expected = child_agreement >= tree.capped_from ? agreed : known;
    walk.point = WalkPoint{child, known, expected, run, turns, go_greater};
    // The walk's next step comes after one step of each other walk: time for these to arrive.
    // The word compared there ends `known` bytes before the child, and its candidate byte follows
    // it: the two ends of what it reads.
    __builtin_prefetch(tree.links + 2 * std::size_t{child});
    __builtin_prefetch(tree.buffer + child - known - 7);
    __builtin_prefetch(tree.buffer + child + 1);
    return true;
}

}  // namespace

void WalkAhead::discard() {
    for (EarlyWalk& walk : walks) walk.position = 0;
    walking = 0;
    written_end = 0;
    run_length = 0;
}

void WalkAhead::start_walks(HistoryWindow& window, const ContextTree& tree, const PrefixTops& tops, std::uint32_t p,
                            const std::uint8_t* upcoming, const std::uint8_t* upcoming_end) {
    if (p - WINDOW_ORIGIN < min_tree_positions) return;
    std::uint8_t* const buffer = window.buffer;
    const std::uint32_t compare_length = tree.compare_length;
    if (written_end <= p) {
        written_end = p + 1;
        // Equal neighbours ending at p, as far as they decide whether a run goes on.
        run_length = suffix_agreement(buffer, p, p - 1, compare_length);
    }
    std::uint32_t end = p + SLOTS;
    if (end > window.end() - 1) end = window.end() - 1;
    const std::uint64_t known_ahead = static_cast<std::uint64_t>(upcoming_end - upcoming);
    if (end > p + 1 + known_ahead) end = static_cast<std::uint32_t>(p + 1 + known_ahead);
    for (std::uint32_t q = written_end; q < end; ++q) {
        const std::uint8_t byte = upcoming[q - (p + 1)];
        buffer[q] = byte;
        run_length = byte == buffer[q - 1] ? run_length + 1 : 0;
        EarlyWalk& walk = walks[q % SLOTS];
        if (run_length >= compare_length) {
            walk.position = 0;
            walking &= ~(1u << (q % SLOTS));
            continue;
        }
        walk.position = q;
        const std::uint32_t prefix = PrefixTops::prefix_of(buffer, q);
        walk.point = tops.walk_start(prefix);
        walk.above = 0;
        walk.top_bytes = 0;
        if (compare_length >= 2) {
            // Kept until the next rebuild, which discards the early walks.
            const std::uint32_t top = tops.top_of_pair(prefix);
            const std::uint32_t above = tops.above[prefix];
            if (top != 0 && top >= walk.point.node && above != 0) {
                walk.point = WalkPoint{top, 2, 2, 0};
                walk.above = above;
                walk.top_bytes = 2;
                if (compare_length >= PrefixTops::DEEP) {
                    if (const DeepTop deep = tops.deep_top(buffer, q); deep.top != 0) {
                        walk.point = WalkPoint{deep.top, PrefixTops::DEEP, PrefixTops::DEEP, 0};
                        walk.above = deep.above;
                        walk.top_bytes = PrefixTops::DEEP;
                    }
                }
            }
        }
        walk.end = EarlyWalk::End::elsewhere;
        walk.count = 0;
        walk.threshold = 1;
        walking |= 1u << (q % SLOTS);
        __builtin_prefetch(buffer + q - 7);
    }
    if (end > written_end) written_end = end;
}

const EarlyWalk* WalkAhead::take(const ContextTree& tree, const std::uint8_t* buffer,
                                 std::uint32_t p, FiringLog& log) {
    const std::uint32_t slot = p % SLOTS;
    EarlyWalk& walk = walks[slot];
    if (walk.position != p) return nullptr;
    const TreeView view{tree.links, buffer, tree.position_mask, tree.position_bits, tree.compare_length,
                          tree.capped_from};
    const std::uint32_t bit = 1u << slot;
    while ((walking & bit) != 0) {
        for (std::uint32_t in_flight = walking; in_flight != 0; in_flight &= in_flight - 1) {
            const std::uint32_t other = static_cast<std::uint32_t>(std::countr_zero(in_flight));
            if (!step(walks[other], fired[other].data(), view)) walking &= ~(1u << other);
        }
    }
    std::memcpy(log.fired.data(), fired[slot].data(), walk.count * sizeof fired[slot][0]);
    log.count = walk.count;
    log.threshold = walk.threshold;
    return &walk;
}

}  // namespace tovix
