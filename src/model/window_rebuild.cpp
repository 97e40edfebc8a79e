#include "model/window_rebuild.h"

namespace tovix {

void rebuild_window(HistoryWindow& window, ContextTree& tree) {
    window.write_position = WINDOW_ORIGIN;
    tree.clear_links();
    const std::uint32_t copy_from = WINDOW_ORIGIN + window.window_length / 2;
    const std::uint32_t copy_last = WINDOW_ORIGIN + window.window_length - 2;
    for (std::uint32_t k = copy_from; k <= copy_last; ++k) {
        window.write_position += 1;
        window.buffer[window.write_position] = window.buffer[k];
        tree.insert(window.buffer, window.write_position, [](std::uint32_t, std::uint32_t) {});
    }
}

}  // namespace tovix
