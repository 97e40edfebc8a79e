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
    agreement_cap = spare_bits >= 9 ? compare_length : (1u << spare_bits) - 1;
    last_node = WINDOW_ORIGIN;
    const std::size_t bytes = std::size_t{positions} * sizeof(std::uint32_t);
    if (!greater_storage.allocate(bytes)) return false;
    if (!lesser_storage.allocate(bytes)) return false;
    greater_link = static_cast<std::uint32_t*>(greater_storage.data());
    lesser_link = static_cast<std::uint32_t*>(lesser_storage.data());
    return true;
}

void ContextTree::clear_links() {
    std::memset(greater_link, 0, std::size_t{link_count} * sizeof(std::uint32_t));
    std::memset(lesser_link, 0, std::size_t{link_count} * sizeof(std::uint32_t));
}

void ContextTree::forget_agreement_with(const std::uint8_t* buffer, std::uint32_t child) {
    std::uint32_t node = WINDOW_ORIGIN;
    while (node != 0 && node != child) {
        const std::uint32_t agreed = suffix_agreement(buffer, child, node, compare_length);
        if (agreed == compare_length) return;  // child tied with this node and stayed out
        std::uint32_t* link = buffer[child - agreed] > buffer[node - agreed] ? &greater_link[node] : &lesser_link[node];
        if (child_of(*link) == child) {
            *link = child;
            return;
        }
        node = child_of(*link);
    }
}

}  // namespace tovix
