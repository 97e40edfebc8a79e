#include "model/context_tree.h"

#include <cstring>

namespace tovix {

bool ContextTree::allocate(std::uint32_t positions, std::uint32_t limit) {
    match_limit = limit;
    compare_length = limit + 1;
    link_count = positions;
    last_node = WINDOW_ORIGIN;
    greater_storage.reset(static_cast<std::uint32_t*>(std::calloc(positions, sizeof(std::uint32_t))));
    if (!greater_storage) return false;
    lesser_storage.reset(static_cast<std::uint32_t*>(std::calloc(positions, sizeof(std::uint32_t))));
    if (!lesser_storage) return false;
    greater_link = greater_storage.get();
    lesser_link = lesser_storage.get();
    return true;
}

void ContextTree::clear_links() {
    std::memset(greater_link, 0, std::size_t{link_count} * sizeof(std::uint32_t));
    std::memset(lesser_link, 0, std::size_t{link_count} * sizeof(std::uint32_t));
}

}  // namespace tovix
