// prefix_tops - where a walk can start: the oldest node of each one- and two-byte prefix, and of
// the four-byte prefixes it has learned.
//
// The tree holds its positions in suffix order with every parent older than its children, so the
// nodes whose suffixes start with the same bytes P form one stretch of that order, and the oldest
// of them lies above all the others. A walk for a new suffix that starts with P meets no node of
// the stretch before that oldest one, meets it, and stays inside the stretch after it. So the part
// of the walk from the oldest node of P on can be taken without the part above it, and its nodes,
// which agree in all of P or more with the new suffix where those above agree in less, fire just
// as they would in the whole walk.
//  - One byte: the nodes above agree in no byte and fire nothing, so a walk from the oldest node
//    of its first byte does all that the walk from the root does.
//  - Two bytes: the nodes above may fire, before all those from the top on. Once the part from
//    the top has offered three distinct candidates, promoting them (a move to front of three
//    distinct entries) decides all three predictions whatever came before; where it offers fewer,
//    the part above is walked after all (see ContextModel::walk_both_parts). That part is the same
//    for every suffix with the prefix (the nodes above the top are older than every node of the
//    prefix, so which of them a walk meets does not depend on where in the prefix's stretch its
//    suffix lies), and so are its agreements, one byte or none: what it does to three distinct
//    predictions, a move to front of its last distinct candidates, is kept for the next walk.
//  - Four bytes: the same, with what the part above the four bytes' top does learned together
//    with the top (see DeepTop), from the way down from the pair's top.
//
// The tables keep, for each prefix of one or two bytes, its oldest node since the tree was last
// built: 0 while the tree holds none, the first position linked with that prefix after that, and
// for a rebuilt tree the oldest copied position with that prefix.
//
// One node breaks the order for a while: a rebuild places the last copied position by the byte it
// held, and the caller then writes the new byte over it (see window_rebuild). Walks that reach it
// turn by its new byte, and everything later linked below it sits where those walks put it. A walk
// can only reach it between its neighbours in the tree, at its old place and, if its own walk
// links it once more, at the new one; prefixes in those two stretches walk from the root until the
// next rebuild.
#pragma once

#include <atomic>
#include <cstdint>

#include "model/context_tree.h"
#include "model/context_walk.h"
#include "model/prediction_list.h"
#include "model/suffix_compare.h"
#include "model/zeroed_block.h"

namespace tovix {

// The top of a suffix's four first bytes and what the part of its walks above it promotes (a
// summary word, see PrefixTops), with a few bits of the four bytes' hash (PrefixTops::TAG) that
// tell most other prefixes of the slot apart without reading the window. top 0: an empty slot;
// NO_TOP: its way down was too long to follow, and `above` holds the four bytes.
struct alignas(8) DeepTop {
    static constexpr std::uint32_t NO_TOP = ~0u;
    std::uint32_t top = 0;
    std::uint32_t above = 0;
};

// Where a walk starts below a top whose part above is known, and what that part promotes, which
// the walk's own firings come after.
struct TopStart {
    WalkPoint point;
    std::uint32_t above = 0;      // a summary word (see PrefixTops), never 0
    std::uint32_t top_bytes = 0;  // the length of the top's prefix: 2 or 4
};

struct PrefixTops {
    static constexpr std::uint32_t PREFIXES = 1u << 16;
    // Tops of four bytes are learned into a cache of 32 Ki slots, each told apart from the other
    // prefixes of its slot by the top's own bytes, from the way down from the pair's top that a
    // walk has just taken (while it takes at most DEEP_STEPS nodes). A slot used since it was
    // learned is passed over once before another prefix takes it, so that prefixes met often stay.
    static constexpr std::uint32_t DEEP = 4;
    static constexpr std::uint32_t DEEP_BITS = 15;
    static constexpr std::uint32_t DEEP_STEPS = 64;
    static constexpr std::size_t BYTES =
        std::size_t{2 * PREFIXES + 256} * sizeof(std::uint32_t) + (std::size_t{1} << DEEP_BITS) * sizeof(DeepTop);

    // The oldest node of each two-byte prefix, or 0; then (PREFIXES + byte) of each first byte.
    std::uint32_t* tops = nullptr;
    // For each two-byte prefix, 0 or a summary of what the part of its walks above its top
    // promotes. A summary word, here and in a DeepTop:
    //
    //   bit  31      30     29..26   25..24   23..16      15..8       7..0
    //        KNOWN   USED   TAG      count    candidate2  candidate1  candidate0
    //
    // KNOWN is set in every summary, so a known one is never 0. count (0..3) is how many of the
    // part's last distinct candidates follow, latest first (candidate0 is the latest). USED and
    // TAG are a DeepTop's only (see deep_top and learn_deep).
    //
    // Invariant: a summary is only kept by a walk on distinct predictions (see
    // ContextModel::walk_from_deepest_top), and three distinct predictions stay distinct under
    // promote. So where above[prefix] is not 0 the predictions are distinct, now and until the
    // model starts anew, and a walk may apply the summary in place of walking the part above.
    // Once set, a summary stays until the next rebuild clears the tables, and so does a learned
    // DeepTop, which is only learned below a pair whose summary is set.
    std::uint32_t* above = nullptr;
    static constexpr std::uint32_t KNOWN = 1u << 31;
    static constexpr std::uint32_t USED = 1u << 30;
    static constexpr std::uint32_t TAG_SHIFT = 26;
    static constexpr std::uint32_t TAG = 15u << TAG_SHIFT;
    static constexpr std::uint32_t COUNT_SHIFT = 24;
    static std::uint32_t candidates_in(std::uint32_t summary) { return (summary >> COUNT_SHIFT) & 3; }
    static std::uint32_t candidate_of(std::uint32_t summary, std::uint32_t i) { return (summary >> (8 * i)) & 0xFF; }
    DeepTop* deeps = nullptr;
    ZeroedBlock storage;
    // Prefixes whose walks may meet the rewritten position: two ranges, empty when first > last.
    // An empty one is written [PREFIXES, 0], which no range of prefixes meets (see avoids); [1, 0]
    // would meet every range that starts at prefix 0.
    static constexpr std::uint32_t NO_FIRST = PREFIXES;
    std::uint32_t avoid_first[2] = {NO_FIRST, NO_FIRST};
    std::uint32_t avoid_last[2] = {0, 0};

    // Takes the table, zeroed. False if it can't be had.
    bool allocate();

    // The prefix of position p's suffix: its newest byte, then the one before, as a number that
    // orders as the suffixes do.
    static std::uint32_t prefix_of(const std::uint8_t* buffer, std::uint32_t p) {
        return std::uint32_t{buffer[p]} << 8 | buffer[p - 1];
    }

    // The oldest node of a suffix's two-byte prefix; 0 if there is none or its walks must start
    // higher.
    std::uint32_t top_of_pair(std::uint32_t prefix) const { return avoids(prefix, prefix) ? 0 : tops[prefix]; }

    // The pair's top where a walk that compares `compare_length` bytes and starts at `start` (see
    // walk_start) may go from there; else 0.
    template <bool SHARED = false>
    std::uint32_t pair_top_below(std::uint32_t prefix, const WalkPoint& start, std::uint32_t compare_length) const {
        if (compare_length < 2 || avoids(prefix, prefix)) return 0;
        const std::uint32_t top = load_entry<SHARED>(tops[prefix], std::memory_order_acquire);
        return top != 0 && top >= start.node ? top : 0;
    }

    // Where a walk starts below its pair's top `top`, whose part above promotes `above` (known:
    // not 0): below the top of its four bytes where that is learned (`deep`, from deep_top or
    // use_deep_top), else below the pair's.
    static TopStart start_below_known(std::uint32_t top, std::uint32_t above, const DeepTop& deep) {
        if (deep.top != 0) return TopStart{WalkPoint{deep.top, DEEP, DEEP, 0}, deep.above, DEEP};
        return TopStart{WalkPoint{top, 2, 2, 0}, above, 2};
    }

    // Where the walk for a suffix with this prefix starts: the oldest node of its first byte, or
    // the root.
    template <bool SHARED = false>
    WalkPoint walk_start(std::uint32_t prefix) const {
        return walk_start_at(prefix, load_entry<SHARED>(tops[PREFIXES + (prefix >> 8)], std::memory_order_acquire));
    }

    // The summary of what the part above the pair's top promotes (0: not known).
    template <bool SHARED = false>
    std::uint32_t summary_above(std::uint32_t prefix) const {
        return load_entry<SHARED>(above[prefix], std::memory_order_relaxed);
    }

    // SHARED: the lookup of a walker on another thread, while the model's thread links positions
    // (see walk_crew); otherwise the model's own. They differ only in their loads: the model's
    // thread, the only one that stores the tables, reads them plainly; another thread loads each
    // entry atomically. A top is stored with release order once its node is linked, after the
    // node's bytes, and read with acquire order; a summary only ever goes from 0 to its value, and
    // says nothing about other memory, so it is read relaxed. The avoided ranges change only at a
    // rebuild, when no other walker runs. The tops of four bytes: see deep_top.

    // Three stand-ins for the predictions, values no byte has: what promotions leave of them are
    // the entries they did not reach.
    static constexpr PredictionList STAND_INS{256, 257, 258};

    // Keeps what the part above a prefix's top did to the stand-ins.
    void keep_above(std::uint32_t prefix, const PredictionList& stand_ins) { set_above(prefix, above_of(stand_ins)); }
    void set_above(std::uint32_t prefix, std::uint32_t summary) {
        std::atomic_ref<std::uint32_t>(above[prefix]).store(summary, std::memory_order_relaxed);
    }
    static std::uint32_t above_of(const PredictionList& stand_ins) {
        std::uint32_t summary = KNOWN;
        std::uint32_t count = 0;
        for (const std::uint32_t symbol : {stand_ins.first, stand_ins.second, stand_ins.third}) {
            if (symbol > 0xFF) break;
            summary |= symbol << (8 * count);
            count += 1;
        }
        return summary | count << COUNT_SHIFT;
    }

    // Applies a kept summary to three distinct predictions: its candidates, oldest first.
    static void promote_above(std::uint32_t summary, PredictionList& predictions) {
        for (std::uint32_t i = candidates_in(summary); i-- > 0;) predictions.promote(candidate_of(summary, i));
    }

    // The four newest bytes of p's suffix, as a number that orders as the suffixes do.
    static std::uint32_t deep_of(const std::uint8_t* buffer, std::uint32_t p) {
        return static_cast<std::uint32_t>(load_word_ending_at(buffer, p) >> 32);
    }

    // The top of p's first four bytes where it is learned (top 0 if not, or where the walk
    // compares fewer than four bytes), for a walk whose pair is not avoided. SHARED: for a walker
    // on another thread, which reads the slot whole, as the model's thread stores it whole, so
    // that its top and its summary are of one prefix.
    template <bool SHARED = false>
    DeepTop deep_top(const std::uint8_t* buffer, std::uint32_t p, std::uint32_t compare_length) const {
        if (compare_length < DEEP) return DeepTop{};
        const std::uint32_t key = deep_of(buffer, p);
        DeepTop& slot = deeps[deep_slot(key)];
        const DeepTop deep = SHARED ? std::atomic_ref<DeepTop>(slot).load(std::memory_order_acquire) : slot;
        return holds_top_of(deep, buffer, key) ? deep : DeepTop{};
    }
    // The same for the walk that starts there now: marks the slot as used since it was learned or
    // last passed over (see learn_deep).
    DeepTop use_deep_top(const std::uint8_t* buffer, std::uint32_t p, std::uint32_t compare_length) {
        DeepTop* const deep = learned_slot(buffer, p, compare_length);
        if (deep == nullptr) return DeepTop{};
        store_deep(*deep, DeepTop{deep->top, deep->above | USED});
        return *deep;
    }
    // p's walk went from the top of its pair, whose part above promotes `pair_above`, and met a
    // node that agrees in four bytes or more: learns the top of p's four bytes, unless known.
    void learn_deep(const ContextTree& tree, const std::uint8_t* buffer, std::uint32_t p, std::uint32_t pair_top,
                    std::uint32_t pair_above);

    // Fetches what the walk for p + 1, whose byte is `next`, reads first: its pair's entries and
    // the slot of its four bytes. Inlined early: a call that only fetches would be dropped.
    [[gnu::always_inline]] void prefetch_next(const std::uint8_t* buffer, std::uint32_t p, std::uint8_t next) const {
        const std::uint32_t prefix = std::uint32_t{next} << 8 | buffer[p];
        __builtin_prefetch(tops + prefix);
        __builtin_prefetch(above + prefix);
        __builtin_prefetch(deeps + deep_slot(std::uint32_t{next} << 24 | deep_of(buffer, p) >> 8));
    }

    // p was linked into the tree: it is the oldest of its prefixes where the tree held none.
    void note_linked(std::uint32_t prefix, std::uint32_t p) {
        if (tops[prefix] == 0) set_top(tops[prefix], p);
        if (tops[PREFIXES + (prefix >> 8)] == 0) set_top(tops[PREFIXES + (prefix >> 8)], p);
    }

    // A new tree of the positions WINDOW_ORIGIN .. last (the root and the copies, as their bytes
    // stand now) was built; the walks that reach `last` will meet a byte changed under it.
    void rebuilt(const ContextTree& tree, const std::uint8_t* buffer, std::uint32_t last);

    // The rewritten position's own walk is done, with its new byte: avoid where walks reach it by
    // that byte too.
    void rewritten(const ContextTree& tree, const std::uint8_t* buffer, std::uint32_t position);

    // The model starts anew with an empty tree: only the root.
    void reset(const std::uint8_t* buffer);

private:
    WalkPoint walk_start_at(std::uint32_t prefix, std::uint32_t top) const {
        const std::uint32_t byte = prefix >> 8;
        if (top == 0 || avoids(byte << 8, byte << 8 | 0xFF)) return WalkPoint{};
        return WalkPoint{top, 1, 1, 0};
    }
    // A four-byte top's slot is stored whole, with release order: a crew thread reads it whole too.
    static void store_deep(DeepTop& slot, DeepTop value) {
        std::atomic_ref<DeepTop>(slot).store(value, std::memory_order_release);
    }
    static_assert(std::atomic_ref<DeepTop>::is_always_lock_free, "a slot is stored and loaded whole");
    static void set_top(std::uint32_t& entry, std::uint32_t p) {
        std::atomic_ref<std::uint32_t>(entry).store(p, std::memory_order_release);
    }
    template <bool SHARED>
    static std::uint32_t load_entry(const std::uint32_t& entry, std::memory_order order) {
        if constexpr (SHARED) return std::atomic_ref<std::uint32_t>(const_cast<std::uint32_t&>(entry)).load(order);
        return entry;
    }
    static std::uint32_t deep_hash(std::uint32_t key) { return key * 2654435761u; }
    static std::size_t deep_slot(std::uint32_t key) { return deep_hash(key) >> (32 - DEEP_BITS); }
    // The four hash bits below the slot's.
    static std::uint32_t deep_tag(std::uint32_t key) {
        return (deep_hash(key) >> (32 - DEEP_BITS - 4) & 15u) << TAG_SHIFT;
    }
    // Whether the slot holds the learned top of these four bytes. A slot of another prefix mostly
    // shows by its tag: a window read there would be a cache miss, on a branch that goes either way.
    static bool holds_top_of(const DeepTop& deep, const std::uint8_t* buffer, std::uint32_t key) {
        return deep.top != 0 && deep.top != DeepTop::NO_TOP && (deep.above & TAG) == deep_tag(key) &&
               deep_of(buffer, deep.top) == key;
    }
    DeepTop* learned_slot(const std::uint8_t* buffer, std::uint32_t p, std::uint32_t compare_length) const {
        if (compare_length < DEEP) return nullptr;
        const std::uint32_t key = deep_of(buffer, p);
        DeepTop* const deep = deeps + deep_slot(key);
        return holds_top_of(*deep, buffer, key) ? deep : nullptr;
    }
    // Whether the prefixes first .. last (last below PREFIXES) meet an avoided range.
    bool avoids(std::uint32_t first, std::uint32_t last) const {
        for (std::uint32_t i = 0; i < 2; ++i)
            if (first <= avoid_last[i] && last >= avoid_first[i]) return true;
        return false;
    }
    void clear_tables();
    void avoid_around(std::uint32_t range, const ContextTree& tree, const std::uint8_t* buffer,
                      std::uint32_t position);
};

}  // namespace tovix
