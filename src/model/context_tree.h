// context_tree - a search tree of window positions ordered by their suffixes.
//
// The suffix of position p is buffer[p], buffer[p - 1], ..., buffer[p - match_limit], newest
// first; suffixes compare as unsigned bytes from the newest on. Nodes are positions, the root is
// always WINDOW_ORIGIN. A new position is inserted by a walk from the root; a walk that meets a
// node agreeing in all match_limit + 1 bytes (a full-length tie) stops there, even where that node
// has children, and leaves the new position out, so the tree keeps the oldest position of each
// suffix since it was last built. The walk itself, which also fires the predictions, is
// context_walk.
//
// A node's two links stand side by side, lesser first: links[2 * node + go_greater], so a walk
// picks its next link by index arithmetic and finds both in one cache line.
//
// A link is a 32-bit word: the child's position in the low `position_bits` bits (0 = no child)
// and, in the bits above, how many bytes the child's suffix agrees in with its parent's, capped
// at what fits (a lower bound then). A walk that agrees with a node in a bytes and steps to a
// child that agrees with the node in s bytes agrees with the child in at least min(a, s): its
// comparison starts there. Long agreements down a chain (runs of one byte, records that differ in
// a counter) then cost one word per node instead of a comparison of the whole suffix.
//
// Invariant: between two rebuilds a link only ever changes from 0 to a new leaf (the newest
// position, linked where its walk ended), and the window bytes of every linked position stay as
// they are; the one exception is the rebuild's last copy, whose byte the caller overwrites right
// after the rebuild, before any walk (see window_rebuild). So a path through the tree, once
// there, stays, and what a walk did along it it would do again: the early walks (walk_ahead), the
// chain skips (chain_skips) and the tops of prefixes (prefix_tops) rest on this, and every
// rebuild discards or rebuilds them.
#pragma once

#include <cstdint>

#include "model/history_window.h"
#include "model/suffix_compare.h"

namespace tovix {

struct ContextTree {
    std::uint32_t match_limit = 0;
    std::uint32_t compare_length = 1;  // match_limit + 1
    std::uint32_t link_count = 0;      // nodes the link array has room for, one per buffer position
    // Until allocate sizes them for the window, a split that keeps every shift below 32 bits.
    std::uint32_t position_bits = 31;  // low bits of a link that hold the child's position
    std::uint32_t position_mask = (1u << 31) - 1;
    std::uint32_t agreement_cap = 1;   // the largest agreement a link can hold
    // A link's agreement at or above this is the cap, a lower bound only; where the cap is above
    // every agreement, this is above every agreement too.
    std::uint32_t capped_from = 2;
    // Where the last walk ended: the node it tied with, or the parent it linked the new position to.
    std::uint32_t last_node = WINDOW_ORIGIN;
    std::uint32_t* links = nullptr;    // 2 * link_count words: lesser, greater per node
    ZeroedBlock link_storage;

    // Takes the link block, zeroed. False if it can't be had.
    bool allocate(std::uint32_t positions, std::uint32_t limit);

    // Links hold agreements up to `cap` (at least 1) from now on: what the link word has room
    // for, or less (tests use a small cap to reach the capped paths in small windows).
    void cap_agreements(std::uint32_t cap) {
        agreement_cap = cap;
        capped_from = cap < compare_length ? cap : compare_length + 1;
    }

    std::uint32_t child_of(std::uint32_t link) const { return link & position_mask; }
    std::uint32_t agreement_of(std::uint32_t link) const { return link >> position_bits; }
    std::uint32_t make_link(std::uint32_t child, std::uint32_t agreed) const {
        return child | ((agreed < agreement_cap ? agreed : agreement_cap) << position_bits);
    }

    std::uint32_t& link(std::uint32_t node, bool greater) { return links[2 * std::size_t{node} + greater]; }
    std::uint32_t link(std::uint32_t node, bool greater) const { return links[2 * std::size_t{node} + greater]; }
    std::uint32_t greater_child(std::uint32_t node) const { return child_of(link(node, true)); }
    std::uint32_t lesser_child(std::uint32_t node) const { return child_of(link(node, false)); }

    // Forgets what the link to `child` (if any) says about the child's agreement with its parent:
    // for the position whose byte a rebuild's caller overwrites.
    void forget_agreement_with(const std::uint8_t* buffer, std::uint32_t child);
};

}  // namespace tovix
