#include "model/prefix_tops.h"

#include <algorithm>

#include "model/model_settings.h"
#include "model/suffix_compare.h"

namespace tovix {

bool PrefixTops::allocate() {
    if (!storage.allocate(BYTES)) {
        tops = nullptr;
        above = nullptr;
        deeps = nullptr;
        return false;
    }
    deeps = static_cast<DeepTop*>(storage.data());
    tops = reinterpret_cast<std::uint32_t*>(deeps + (std::size_t{1} << DEEP_BITS));
    above = tops + PREFIXES + 256;
    return true;
}

// Most inputs use few of the prefixes: the tables take resident memory only where used.
void PrefixTops::clear_tables() { storage.zero(); }

void PrefixTops::reset(const std::uint8_t* buffer) {
    clear_tables();
    note_linked(prefix_of(buffer, WINDOW_ORIGIN), WINDOW_ORIGIN);
    for (std::uint32_t i = 0; i < 2; ++i) {
        avoid_first[i] = NO_FIRST;
        avoid_last[i] = 0;
    }
}

void PrefixTops::rebuilt(const ContextTree& tree, const std::uint8_t* buffer, std::uint32_t last) {
    // Positions oldest first: the first of each prefix is its oldest, and a younger twin of it,
    // left out of the tree, comes later.
    clear_tables();
    for (std::uint32_t p = WINDOW_ORIGIN; p <= last; ++p) note_linked(prefix_of(buffer, p), p);
    avoid_first[1] = NO_FIRST;
    avoid_last[1] = 0;
    avoid_around(0, tree, buffer, last);
}

// The way down from the pair's top: its nodes agree in two or three bytes until the first that
// agrees in four, which is the top of the four bytes; each fires as it would in the walk, onto
// stand-ins for the predictions that have taken what the part above the pair's top promotes.
void PrefixTops::learn_deep(const ContextTree& tree, const std::uint8_t* buffer, std::uint32_t p, std::uint32_t pair_top,
                            std::uint32_t pair_above) {
    const std::uint32_t key = deep_of(buffer, p);
    DeepTop& deep = deeps[deep_slot(key)];
    if (deep.top == DeepTop::NO_TOP && deep.above == key) return;
    if (holds_top_of(deep, buffer, key)) return;  // learned since
    if (deep.top != 0 && deep.top != DeepTop::NO_TOP && (deep.above & USED) != 0) {
        store_deep(deep, DeepTop{deep.top, deep.above & ~USED});
        return;
    }
    PredictionList stand_ins = STAND_INS;
    promote_above(pair_above, stand_ins);
    std::uint32_t best = 1;  // what reaches the pair's top agrees in fewer bytes than it
    std::uint32_t node = pair_top;
    for (std::uint32_t step = 0; step < DEEP_STEPS && node != 0; ++step) {
        // The walk may have jumped over these nodes on a chain: fetch the links it takes next
        // while the node's bytes are compared.
        __builtin_prefetch(tree.links + 2 * std::size_t{node});
        const std::uint32_t agreed = suffix_agreement(buffer, p, node, DEEP);
        if (agreed == DEEP) {
            store_deep(deep, DeepTop{node, above_of(stand_ins) | deep_tag(key)});
            return;
        }
        if (agreed >= best) {
            stand_ins.promote(buffer[node + 1]);
            best = agreed;
        }
        node = tree.child_of(tree.link(node, buffer[p - agreed] > buffer[node - agreed]));
    }
    store_deep(deep, DeepTop{DeepTop::NO_TOP, key});
}

void PrefixTops::rewritten(const ContextTree& tree, const std::uint8_t* buffer, std::uint32_t position) {
    avoid_around(1, tree, buffer, position);
}

// Walks from the root by position's suffix as it stands, comparing whole suffixes, to where the
// walk meets position itself; the keys that can reach it there lie between the last nodes where
// the walk turned greater and lesser. Meeting an equal node, or no child, first: the walk cannot
// reach position by this suffix, and no range is avoided.
void PrefixTops::avoid_around(std::uint32_t range, const ContextTree& tree, const std::uint8_t* buffer,
                              std::uint32_t position) {
    avoid_first[range] = NO_FIRST;
    avoid_last[range] = 0;
    std::uint32_t first = 0;
    std::uint32_t last = PREFIXES - 1;
    std::uint32_t node = WINDOW_ORIGIN;
    while (node != position) {
        const std::uint32_t agreed = suffix_agreement(buffer, position, node, tree.compare_length);
        if (agreed == tree.compare_length) return;
        const bool greater = buffer[position - agreed] > buffer[node - agreed];
        if (greater) {
            first = prefix_of(buffer, node);
        } else {
            last = prefix_of(buffer, node);
        }
        node = tree.child_of(tree.link(node, greater));
        if (node == 0) return;
    }
    avoid_first[range] = first;
    avoid_last[range] = last;
}

}  // namespace tovix
