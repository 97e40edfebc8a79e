// window_rebuild - appending a byte to the window, and moving the newer half to the front when
// the window is full.
#pragma once

#include <cstdint>

#include "model/context_tree.h"
#include "model/history_window.h"

namespace tovix {

// Stores the byte as the newest of the window, rebuilding first when the next position would be
// one past the buffer's end; returns the position the byte now stands at.
//
// The rebuild copies the bytes of the old positions WINDOW_ORIGIN + window_length / 2 ..
// WINDOW_ORIGIN + window_length - 2 (window_length / 2 - 1 bytes: the newest byte of the full
// window is not carried over) to WINDOW_ORIGIN + 1 onwards, clears both link arrays and inserts
// each copied position in order. The new byte then overwrites the last copy, so that position is
// already in the tree with the byte it held before; the caller's walk meets it again. A caller
// that must see the rebuilt window before that byte goes in passes `after_rebuild`, called with
// the last copy's position.
template <class AfterRebuild>
std::uint32_t append_to_window(HistoryWindow& window, ContextTree& tree, std::uint8_t symbol,
                               AfterRebuild after_rebuild);
inline std::uint32_t append_to_window(HistoryWindow& window, ContextTree& tree, std::uint8_t symbol) {
    return append_to_window(window, tree, symbol, [](std::uint32_t) {});
}

void rebuild_window(HistoryWindow& window, ContextTree& tree);

template <class AfterRebuild>
std::uint32_t append_to_window(HistoryWindow& window, ContextTree& tree, std::uint8_t symbol,
                               AfterRebuild after_rebuild) {
    const std::uint32_t next = window.write_position + 1;
    if (next == window.end()) {
        rebuild_window(window, tree);
        after_rebuild(window.write_position);
    } else {
        window.write_position = next;
    }
    window.buffer[window.write_position] = symbol;
    return window.write_position;
}

}  // namespace tovix
