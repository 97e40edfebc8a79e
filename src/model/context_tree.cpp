#include "model/context_tree.h"

#include <cstring>

namespace tovix {

bool ContextTree::allocate(std::uint32_t positions, std::uint32_t limit) {
    match_limit = limit;
    compare_length = limit + 1;
    link_count = positions;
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

}  // namespace tovix
