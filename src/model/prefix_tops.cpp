#include "model/prefix_tops.h"

#include <algorithm>

#include "model/model_settings.h"
#include "model/suffix_compare.h"

namespace tovix {

bool PrefixTops::allocate() {
    if (!storage.allocate(std::size_t{2 * PREFIXES + 256} * sizeof(std::uint32_t))) {
        tops = nullptr;
        above = nullptr;
        return false;
    }
    tops = static_cast<std::uint32_t*>(storage.data());
    above = tops + PREFIXES + 256;
    return true;
}

void PrefixTops::reset(const std::uint8_t* buffer) {
    std::fill_n(tops, 2 * PREFIXES + 256, 0u);
    note_linked(prefix_of(buffer, WINDOW_ORIGIN), WINDOW_ORIGIN);
    for (std::uint32_t i = 0; i < 2; ++i) {
        avoid_first[i] = 1;
        avoid_last[i] = 0;
    }
}

void PrefixTops::rebuilt(const ContextTree& tree, const std::uint8_t* buffer, std::uint32_t last) {
    // Positions oldest first: the first of each prefix is its oldest, and a younger twin of it,
    // left out of the tree, comes later.
    std::fill_n(tops, 2 * PREFIXES + 256, 0u);
    for (std::uint32_t p = WINDOW_ORIGIN; p <= last; ++p) note_linked(prefix_of(buffer, p), p);
    avoid_first[1] = 1;
    avoid_last[1] = 0;
    avoid_around(0, tree, buffer, last);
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
    avoid_first[range] = 1;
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
