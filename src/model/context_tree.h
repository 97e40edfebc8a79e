// context_tree - a search tree of window positions ordered by their suffixes.
//
// The suffix of position p is buffer[p], buffer[p - 1], ..., buffer[p - match_limit], newest
// first; suffixes compare as unsigned bytes from the newest on. Nodes are positions, links are
// 32-bit positions (0 = no child), the root is always WINDOW_ORIGIN. A new position is inserted by
// a plain walk from the root; a walk that meets a node agreeing in all match_limit + 1 bytes (a
// full-length tie) stops there, even where that node has children, and leaves the new position
// out, so the tree keeps the oldest position of each suffix since it was last built.
#pragma once

#include <cstdint>
#include "model/history_window.h"
#include "model/suffix_compare.h"

namespace tovix {

struct ContextTree {
    std::uint32_t match_limit = 0;
    std::uint32_t compare_length = 1;  // match_limit + 1
    std::uint32_t link_count = 0;      // entries per link array, one per buffer position
    std::uint32_t last_node = WINDOW_ORIGIN;
    std::uint32_t* greater_link = nullptr;
    std::uint32_t* lesser_link = nullptr;
    ZeroedBlock greater_storage;
    ZeroedBlock lesser_storage;

    // Takes the greater_link block, then the lesser_link block, both zeroed. False if either
    // can't be had (a block already taken is kept; the run ends anyway).
    bool allocate(std::uint32_t positions, std::uint32_t limit);

    void clear_links();

    // Walks from the root for the suffix of position p. For every node whose newest byte agrees
    // with p's, calls on_node(node, agreed) with the number of agreeing bytes (1..compare_length):
    // the reports of lengths 1..agreed at that node, in walk order. Then links p into the null
    // link where the walk ended, unless it ended on a full-length tie. Returns whether p was linked.
    template <class OnNode>
    bool insert(const std::uint8_t* buffer, std::uint32_t p, OnNode&& on_node);
};

template <class OnNode>
bool ContextTree::insert(const std::uint8_t* buffer, std::uint32_t p, OnNode&& on_node) {
    std::uint32_t node = WINDOW_ORIGIN;
    for (;;) {
        // The walk is bound by memory latency. Once a node's links are in, both children are
        // known: start fetching their suffixes and links while this node is compared, so the
        // next step finds its data on the way whichever side the comparison picks.
        const std::uint32_t greater = greater_link[node];
        const std::uint32_t lesser = lesser_link[node];
        __builtin_prefetch(buffer + greater - 7);
        __builtin_prefetch(&greater_link[greater]);
        __builtin_prefetch(&lesser_link[greater]);
        __builtin_prefetch(buffer + lesser - 7);
        __builtin_prefetch(&greater_link[lesser]);
        __builtin_prefetch(&lesser_link[lesser]);

        const std::uint32_t agreed = suffix_agreement(buffer, p, node, compare_length);
        last_node = node;
        if (agreed > 0) on_node(node, agreed);
        if (agreed == compare_length) return false;
        const bool go_greater = buffer[p - agreed] > buffer[node - agreed];
        const std::uint32_t next = go_greater ? greater : lesser;
        if (next == 0) {
            (go_greater ? greater_link : lesser_link)[node] = p;
            return true;
        }
        node = next;
    }
}

}  // namespace tovix
