/*
 * Splits each link word between position and agreement by window size, and clears one child's
 * agreement by descending to it with full suffix comparisons.
 */
#include "model/context_tree.h"

#include <bit>
#include <cstring>

namespace tovix {

bool ContextTree::allocate(std::uint32_t positions, std::uint32_t limit) {
    match_limit = limit;
    compare_length = limit + 1;
    link_count = positions;
    position_bits = static_cast<std::uint32_t>(std::bit_width(positions - 1));
    position_mask = position_bits >= 32 ? ~0u : (1u << position_bits) - 1;
    const std::uint32_t spare_bits = 32 - position_bits;
    // The match limit is at most 256, so agreements reach 257 and need 9 bits: 65536 positions
    // leave 16, enough for exact values, while 2^24 leave 8 and cap them at 255.
    cap_agreements(spare_bits >= 9 ? compare_length : (1u << spare_bits) - 1);
    last_node = WINDOW_ORIGIN;
    if (!link_storage.allocate(2 * std::size_t{positions} * sizeof(std::uint32_t))) return false;
    links = static_cast<std::uint32_t*>(link_storage.data());
    return true;
}

void ContextTree::forget_agreement_with(const std::uint8_t* buffer, std::uint32_t child) {
    std::uint32_t node = WINDOW_ORIGIN;
    while (node != 0 && node != child) {
        const std::uint32_t agreed = suffix_agreement(buffer, child, node, compare_length);
        if (agreed == compare_length) return;  // child tied with this node and stayed out
        std::uint32_t& slot = link(node, buffer[child - agreed] > buffer[node - agreed]);
        if (child_of(slot) == child) {
            // The bare position holds agreement 0, a lower bound that stays true whatever byte is
            // written there later.
            slot = child;
            return;
        }
        node = child_of(slot);
    }
}

}  // namespace tovix
