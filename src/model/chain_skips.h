// chain_skips - chain skips: records of runs of nodes along a chain of the context tree at each of
// which a walk agrees in the same number of bytes, so that a later walk can jump over them.
//
// Keys that arrive in sorted order (counters, records that differ in a row number) make chains of
// thousands of nodes, and every walk into such a chain crosses them. Two things let a later walk
// know the outcome at a skip's nodes without visiting them:
//  - When a walk agrees with a node in a bytes and the link to the next node says the two nodes
//    agree in more than a, the walk agrees with the next node in exactly a bytes too and turns the
//    same way there. So a walk that reaches a skip's start agreeing in fewer bytes than the
//    smallest agreement of the skip's links crosses its nodes just so ("vouched").
//  - A walk that agrees with the start in a bytes and with each node of the skip in a bytes too
//    shows that they all share those a bytes with it (and with the start). A later walk that
//    agrees with the start in the same a bytes shares them too; if its byte a back lies beyond
//    every node's byte there on the side the recording walk turned to (above the largest when it
//    turned greater, below the smallest otherwise), it parts from each node at that byte, the same
//    way ("the rule of the bound"). This is the newest part of a sorted chain, where the keys
//    differ only in their last bytes and no link vouches for anything.
// The rule of the bound holds where the walk turns the other way at some of the nodes too, as long
// as it agrees with each in the same bytes: a later walk's byte must then lie between the bounds
// of the two sides. A skip may also step over nodes of other keys, one at a time between two of
// its own: where two sorted sequences share their first bytes (two counters side by side, fields
// that hold alike bytes), their nodes alternate along one path. A node that the link from a
// skip's node says agrees with it in fewer bytes than the walk does agrees with the walk in just
// those bytes, and the walk turns there as that node would; it agrees less than the best match
// so far, so it fires nothing. A later walk that agrees with the start in the same bytes agrees
// with such a node as the start does, and turns there the same way too. Only the rule of the
// bound carries a walk over a skip that turns both ways or steps over other keys.
// The first walk to cross such nodes records where they end, the smallest link agreement along
// them, the depth and the bound of the bytes there, and the last three distinct candidates they
// offered; a walk that jumps over a skip and finds the chain going on past its end (a leaf
// attached since) lengthens it.
//
// The jump fires the skip's nodes all at once. Each of its own agrees exactly as much as the best
// match so far, so each fires once or none does; and while the three predictions are distinct,
// promoting a sequence of candidates is a move-to-front of a three-entry list, which only the last
// three distinct candidates decide. Predictions with equal entries (from the start until three
// distinct symbols have been promoted, which on records with long constant fields may be never)
// take a skip only where it offered one or two candidates: what those offers do to any three
// predictions is decided by a few facts about their order, kept with the skip (see
// ChainSkip::replay_few).
//
// A skip is made of links and bytes that stay as they are until the next rebuild, so the table is
// cleared at every rebuild. It is a cache: a lost entry only costs speed.
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>

#include "model/zeroed_block.h"

namespace tovix {

struct ChainSkip {
    static constexpr std::uint32_t NO_LINK_BOUND = 0x1FF;  // above every agreement

    // A value for one of the 9-bit fields: agreements, at most 257, always fit.
    static std::uint32_t nine_bits(std::uint32_t value) {
        assert(value <= 0x1FF);
        return value;
    }

    std::uint32_t start = 0;  // the node the skip starts after (0: empty slot)
    std::uint32_t end = 0;    // the skip's last node
    std::uint32_t min_agreement : 9 = 0;  // the smallest agreement a link along the skip holds
    std::uint32_t depth : 9 = 0;          // the recording walk's agreement with every node of it
    std::uint32_t greater : 1 = 0;        // which way the walk turns at the start
    std::uint32_t end_greater : 1 = 0;    // and at the last node
    std::uint32_t distinct : 2 = 0;       // candidates kept in `recent`, 1..3
    std::uint32_t others : 1 = 0;         // it steps over nodes of other keys (see above)
    std::uint32_t turns_back : 1 = 0;     // the walk turns the other way at some of its nodes
    // Of the bytes `depth` back of the nodes where the walk turns the other way, the smallest when
    // it turns greater at the start, else the largest.
    std::uint32_t bound_back : 8 = 0;
    // Every node of the skip agrees in at least `depth` bytes with the start; of their bytes
    // `depth` back where the walk turns as at the start (and the start's), the largest when it
    // turns greater there, else the smallest. Nodes of other keys it steps over are in neither.
    std::uint8_t bound = 0;
    // The last distinct candidates, most recent first. While there are fewer than three,
    // recent[2] holds instead the shape of the offers (FIRST_IS_LAST and the rest), which decides
    // what they do to predictions that hold equal entries.
    std::array<std::uint8_t, 3> recent{};

    // Promotions of two symbols in any order do to three predictions what the short sequence of
    // replay_few does: that depends only on which came first and whether twice at once, and on
    // which came last and whether twice at once (a symbol promoted twice in a row is where more
    // promotions leave it, and between those runs the two only trade the first two places).
    static constexpr std::uint8_t FIRST_IS_LAST = 1;   // the first offered is recent[0]
    static constexpr std::uint8_t FIRST_TWICE = 2;     // it came twice or more at the start
    static constexpr std::uint8_t LAST_TWICE = 4;      // recent[0] came twice or more at the end

    // Notes one more candidate, keeping `recent` in order of last offer.
    void offer(std::uint8_t candidate) {
        std::uint8_t& shape = recent[2];
        if (distinct == 0) {
            recent[0] = candidate;
            shape = FIRST_IS_LAST;
            distinct = 1;
            return;
        }
        if (recent[0] == candidate) {
            if (distinct == 1) shape |= FIRST_TWICE | LAST_TWICE;
            if (distinct == 2) shape |= LAST_TWICE;
            return;
        }
        if (distinct == 1) {
            recent[1] = recent[0];
            recent[0] = candidate;
            shape &= FIRST_TWICE;
            distinct = 2;
            return;
        }
        if (distinct == 2 && recent[1] == candidate) {
            recent[1] = recent[0];
            recent[0] = candidate;
            shape = static_cast<std::uint8_t>((shape ^ FIRST_IS_LAST) & ~LAST_TWICE);
            return;
        }
        if (distinct == 3 && recent[1] == candidate) {
            recent[1] = recent[0];
        } else if (distinct == 3 && recent[2] == candidate) {
            recent[2] = recent[1];
            recent[1] = recent[0];
        } else {
            recent[2] = recent[1];
            recent[1] = recent[0];
            distinct = 3;
        }
        recent[0] = candidate;
    }

    // Calls promote(symbol) with a sequence of at most five that does what the skip's offers do
    // to any three predictions, for a skip of one or two distinct candidates.
    template <class Promote>
    void replay_few(Promote&& promote) const {
        const std::uint8_t shape = recent[2];
        if (distinct == 1) {  // a skip offers its one candidate twice or more
            promote(recent[0]);
            promote(recent[0]);
            return;
        }
        const std::uint8_t first = (shape & FIRST_IS_LAST) != 0 ? recent[0] : recent[1];
        const std::uint8_t other = (shape & FIRST_IS_LAST) != 0 ? recent[1] : recent[0];
        promote(first);
        if ((shape & FIRST_TWICE) != 0) promote(first);
        promote(other);
        if (recent[0] == first) promote(first);
        if ((shape & LAST_TWICE) != 0) promote(recent[0]);
    }
};

static_assert(sizeof(ChainSkip) == 16);

struct ChainSkips {
    // The table is set-associative: a skip's start picks a set of WAYS entries. Sorted records
    // give one skip for every few hundred positions, all of them crossed by every walk into
    // their part of the tree; with one entry per set, two of them that share a set evict each
    // other on every walk and send each walk across the other node by node.
    static constexpr std::uint32_t WAYS = 5;
    // The table starts with 1,024 sets (80 KiB), which text and most files never fill. Sorted
    // keys can keep far more skips alive (big-endian keys make one sorted chain per value of
    // their last byte; counters one per value of each low byte, at every depth), and their number
    // grows with the window: a table that gives up as many live entries as it holds, between two
    // rebuilds, doubles, up to one set per MAX_SET_SPACING window positions and at least to
    // 4,096 sets (320 KiB); two counters side by side fill one set per 256 positions. The largest
    // table is taken with the model and committed only as far as the table has grown.
    static constexpr std::uint32_t FIRST_SET_BITS = 10;
    static constexpr std::uint32_t LEAST_LARGEST_SET_BITS = 12;
    static constexpr std::uint32_t MAX_SET_SPACING = 256;
    // Walks try and record a skip once they have met this many nodes in a row at which they agreed
    // in just the bytes they knew they would (counted afresh after each try).
    static constexpr std::uint32_t PROBE_AS_EXPECTED = 8;
    // Or once they have turned the other way at this many nodes in a row, at a node that agrees in
    // more bytes than the link to it says: a skip that steps over nodes of other keys starts
    // at one of its own.
    static constexpr std::uint32_t PROBE_TURNS = 8;
    // Skips of fewer nodes are not worth an entry.
    static constexpr std::uint32_t MIN_SKIP_NODES = 8;

    ChainSkip* slots = nullptr;     // (1 << set_bits) * WAYS entries in use, zeroed when empty
    std::uint32_t set_bits = 0;
    std::uint32_t max_set_bits = 0;
    std::uint32_t next_victim = 0;  // turns through the ways: the entry a full set gives up
    std::uint32_t evictions = 0;    // live entries given up since the last clear or growth
    ZeroedBlock storage;

    // Takes the memory of the largest table for a window of `window_length` positions and starts
    // with the first size. False if it can't be had.
    bool allocate(std::uint32_t window_length);
    // The bytes allocate takes for such a window.
    static std::size_t bytes_for(std::uint32_t window_length);
    // The same with the table's first and largest sizes given, as powers of two of sets (at least
    // 1: a set is picked by a hash's top bits): lets tests make a small table grow.
    bool allocate_sets(std::uint32_t first_bits, std::uint32_t largest_bits);

    std::size_t entry_count() const { return (std::size_t{1} << set_bits) * WAYS; }

    std::size_t set_of(std::uint32_t start, bool greater) const {
        return std::size_t{((start * 2654435761u) ^ (greater ? 0x9E3779B9u : 0u)) >> (32 - set_bits)} * WAYS;
    }

    // A skip recorded from `start` turning `greater`: the one recorded by a walk that agreed in
    // `depth` bytes with it if there is one (walks at several depths may start skips at one
    // node), else any; null if none.
    const ChainSkip* find(std::uint32_t start, bool greater, std::uint32_t depth) const {
        const std::size_t set = set_of(start, greater);
        const ChainSkip* any = nullptr;
        for (std::uint32_t way = 0; way < WAYS; ++way) {
            const ChainSkip& skip = slots[set + way];
            if (skip.start != start || skip.greater != (greater ? 1 : 0)) continue;
            if (skip.depth == depth) return &skip;
            if (any == nullptr) any = &skip;
        }
        return any;
    }

    // Keeps `skip` in place of one recorded from the same start and turn at the same depth,
    // else in an empty way of its set, else in place of the way whose turn it is. Giving up ways
    // in turn, rather than the oldest, keeps most of a set that more skips than it holds cycle
    // through.
    void record(const ChainSkip& skip);

    // Forgets every skip (the tree they were made of is gone); the table keeps its size.
    void clear();

private:
    // Doubles the sets in place, keeping every recorded skip: set s splits into sets 2s and
    // 2s + 1.
    void grow();
    bool store(const ChainSkip& skip);
};

}  // namespace tovix
