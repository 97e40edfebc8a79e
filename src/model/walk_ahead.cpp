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
    std::uint32_t count = walk.count;
    std::uint32_t best = walk.best_match_length;
    if (count + 1 > WalkAhead::CAPACITY) return false;
    bool go_greater = false;
    const std::uint32_t agreed =
        agreement_and_turn(tree.buffer, walk.position, node, walk.point.known, tree.compare_length, go_greater);
    WalkPoint next = walk.point;
    next.count_streaks(agreed, go_greater);
    if (WalkPoint::probes(next.as_expected, next.turns, agreed, walk.point.expected)) [[unlikely]] {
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

}  // namespace

void WalkAhead::discard() {
    for (EarlyWalk& walk : walks) walk.position = 0;
    walking = 0;
    written_end = 0;
    equal_neighbours = 0;
}

void WalkAhead::start_walks(HistoryWindow& window, const ContextTree& tree, const PrefixTops& tops, std::uint32_t p,
                            const std::uint8_t* upcoming, const std::uint8_t* upcoming_end) {
    if (p - WINDOW_ORIGIN < min_tree_positions) return;
    std::uint8_t* const buffer = window.buffer;
    const std::uint32_t compare_length = tree.compare_length;
    if (written_end <= p) {
        written_end = p + 1;
        // Equal neighbours ending at p, as far as they decide whether a run goes on.
        equal_neighbours = suffix_agreement(buffer, p, p - 1, compare_length);
    }
    std::uint32_t end = p + SLOTS;
    if (end > window.end() - 1) end = window.end() - 1;
    const std::uint64_t known_ahead = static_cast<std::uint64_t>(upcoming_end - upcoming);
    if (end > p + 1 + known_ahead) end = static_cast<std::uint32_t>(p + 1 + known_ahead);
    for (std::uint32_t q = written_end; q < end; ++q) {
        const std::uint8_t byte = upcoming[q - (p + 1)];
        buffer[q] = byte;
        equal_neighbours = byte == buffer[q - 1] ? equal_neighbours + 1 : 0;
        EarlyWalk& walk = walks[q % SLOTS];
        if (equal_neighbours >= compare_length) {
            walk.position = 0;
            walking &= ~(1u << (q % SLOTS));
            continue;
        }
        walk.position = q;
        const std::uint32_t prefix = PrefixTops::prefix_of(buffer, q);
        walk.point = tops.walk_start(prefix);
        walk.above = 0;
        walk.top_bytes = 0;
        // Only below a top whose part above is known: that part is applied at the walk's turn,
        // first. (The walk at its turn finds the same tops, summaries and learned four bytes,
        // which stay until the next rebuild, and that discards the early walks.)
        const std::uint32_t top = tops.pair_top_below(prefix, walk.point, compare_length);
        if (const std::uint32_t above = tops.above[prefix]; top != 0 && above != 0) {
            const TopStart start = PrefixTops::start_below_known(top, above, tops.deep_top(buffer, q, compare_length));
            walk.point = start.point;
            walk.above = start.above;
            walk.top_bytes = start.top_bytes;
        }
        walk.end = EarlyWalk::End::elsewhere;
        walk.count = 0;
        walk.best_match_length = 1;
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
    log.best_match_length = walk.best_match_length;
    return &walk;
}

}  // namespace tovix
