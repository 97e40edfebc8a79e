// context_tree - a search tree of window positions ordered by their suffixes.
//
// The suffix of position p is buffer[p], buffer[p - 1], ..., buffer[p - match_limit], newest
// first; suffixes compare as unsigned bytes from the newest on. Nodes are positions, the root is
// always WINDOW_ORIGIN. A new position is inserted by a plain walk from the root; a walk that
// meets a node agreeing in all match_limit + 1 bytes (a full-length tie) stops there, even where
// that node has children, and leaves the new position out, so the tree keeps the oldest position
// of each suffix since it was last built.
//
// A link is a 32-bit word: the child's position in the low `position_bits` bits (0 = no child)
// and, in the bits above, how many bytes the child's suffix agrees in with its parent's, capped
// at what fits (a lower bound then). A walk that agrees with a node in a bytes and steps to a
// child that agrees with the node in s bytes agrees with the child in at least min(a, s): its
// comparison starts there. Long agreements down a chain (runs of one byte, records that differ in
// a counter) then cost one word per node instead of a comparison of the whole suffix.
#pragma once

#include <cstdint>

#include "model/history_window.h"
#include "model/suffix_compare.h"

namespace tovix {

struct ContextTree {
    std::uint32_t match_limit = 0;
    std::uint32_t compare_length = 1;  // match_limit + 1
    std::uint32_t link_count = 0;      // entries per link array, one per buffer position
    std::uint32_t position_bits = 32;  // low bits of a link that hold the child's position
    std::uint32_t position_mask = ~0u;
    std::uint32_t agreement_cap = 0;   // the largest agreement a link can hold
    std::uint32_t last_node = WINDOW_ORIGIN;
    std::uint32_t* greater_link = nullptr;
    std::uint32_t* lesser_link = nullptr;
    ZeroedBlock greater_storage;
    ZeroedBlock lesser_storage;

    // Takes the greater_link block, then the lesser_link block, both zeroed. False if either
    // can't be had (a block already taken is kept; the run ends anyway).
    bool allocate(std::uint32_t positions, std::uint32_t limit);

    void clear_links();

    std::uint32_t child_of(std::uint32_t link) const { return link & position_mask; }
    std::uint32_t agreement_of(std::uint32_t link) const { return link >> position_bits; }
    std::uint32_t make_link(std::uint32_t child, std::uint32_t agreed) const {
        return child | ((agreed < agreement_cap ? agreed : agreement_cap) << position_bits);
    }
    std::uint32_t greater_child(std::uint32_t node) const { return child_of(greater_link[node]); }
    std::uint32_t lesser_child(std::uint32_t node) const { return child_of(lesser_link[node]); }

    // Walks from the root for the suffix of position p. For every node whose newest byte agrees
    // with p's, calls on_node(node, agreed) with the number of agreeing bytes (1..compare_length):
    // the reports of lengths 1..agreed at that node, in walk order. Then links p into the null
    // link where the walk ended, unless it ended on a full-length tie. Returns whether p was linked.
    template <class OnNode>
    bool insert(const std::uint8_t* buffer, std::uint32_t p, OnNode&& on_node);

    // Forgets what the link to `child` (if any) says about the child's agreement with its parent:
    // for the position whose byte a rebuild's caller overwrites.
    void forget_agreement_with(const std::uint8_t* buffer, std::uint32_t child);
};

template <class OnNode>
bool ContextTree::insert(const std::uint8_t* buffer, std::uint32_t p, OnNode&& on_node) {
    std::uint32_t node = WINDOW_ORIGIN;
    std::uint32_t known = 0;  // bytes p is known to agree in with node
    for (;;) {
        // The walk is bound by memory latency. Once a node's links are in, both children are
        // known: start fetching their suffixes and links while this node is compared, so the
        // next step finds its data on the way whichever side the comparison picks.
        const std::uint32_t greater = greater_link[node];
        const std::uint32_t lesser = lesser_link[node];
        const std::uint32_t greater_node = child_of(greater);
        const std::uint32_t lesser_node = child_of(lesser);
        __builtin_prefetch(buffer + greater_node - 7);
        __builtin_prefetch(&greater_link[greater_node]);
        __builtin_prefetch(&lesser_link[greater_node]);
        __builtin_prefetch(buffer + lesser_node - 7);
        __builtin_prefetch(&greater_link[lesser_node]);
        __builtin_prefetch(&lesser_link[lesser_node]);

        const std::uint32_t agreed =
            known + suffix_agreement(buffer, p - known, node - known, compare_length - known);
        last_node = node;
        if (agreed > 0) on_node(node, agreed);
        if (agreed == compare_length) return false;
        const bool go_greater = buffer[p - agreed] > buffer[node - agreed];
        const std::uint32_t link = go_greater ? greater : lesser;
        if (child_of(link) == 0) {
            (go_greater ? greater_link : lesser_link)[node] = make_link(p, agreed);
            return true;
        }
        const std::uint32_t child_agreement = agreement_of(link);
        known = agreed < child_agreement ? agreed : child_agreement;
        node = child_of(link);
    }
}

}  // namespace tovix
