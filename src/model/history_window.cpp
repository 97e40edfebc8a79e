/*
 * Lays out the window's block as guard, primed prefix, then input space.
 */
#include "model/history_window.h"

namespace tovix {

bool HistoryWindow::allocate(std::uint32_t length) {
    window_length = length;
    write_position = WINDOW_ORIGIN;
    const std::size_t bytes = std::size_t{WINDOW_FRONT_GUARD} + WINDOW_ORIGIN + length;
    if (!storage.allocate(bytes)) return false;
    buffer = static_cast<std::uint8_t*>(storage.data()) + WINDOW_FRONT_GUARD;
    // The cast wraps past 255, so positions 256 and 257 (the root) get 0 and 1.
    for (std::uint32_t i = 0; i <= WINDOW_ORIGIN; ++i) buffer[i] = static_cast<std::uint8_t>(i);
    return true;
}

}  // namespace tovix
