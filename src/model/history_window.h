// history_window - the byte buffer of recent input behind a fixed primed prefix.
//
// Position i of a fresh window holds i mod 256 for i = 0..WINDOW_ORIGIN; the first input byte
// goes to WINDOW_ORIGIN + 1. Positions above WINDOW_ORIGIN are always written before they are
// read (a walk only reads at or below the positions it compares, and a candidate byte lies at most
// one past a node that is older than the newest byte), so only the prefix is primed: the rest of
// the block comes zeroed and untouched from the allocator, and resident memory grows with the
// input rather than with the window.
#pragma once

#include <cstdint>
#include "model/model_settings.h"
#include "model/zeroed_block.h"

namespace tovix {

// Bytes kept before position 0 so that an 8-byte load ending at any compared position stays in
// the block: a comparison reads at most 257 bytes back from a position >= WINDOW_ORIGIN, and the
// word loads that cover them reach at most 7 bytes further.
inline constexpr std::uint32_t WINDOW_FRONT_GUARD = 64;

// Invariant: the model has fed the bytes up to write_position. The encoder's early walks (see
// walk_ahead) store the input's next bytes ahead of it, up to 15 positions past write_position
// (never past the buffer's last position), before those bytes are fed; each is fed later with
// the same value, and a rebuild moves write_position back and discards them. Nothing reads a
// position above write_position except those early walks and, for the rewritten position meeting
// itself after a rebuild, the byte one past it (see the comment above).
struct HistoryWindow {
    std::uint32_t window_length = 0;
    std::uint32_t write_position = WINDOW_ORIGIN;  // position of the newest byte
    std::uint8_t* buffer = nullptr;                // positions 0 .. WINDOW_ORIGIN + window_length - 1
    ZeroedBlock storage;

    // Takes the block (zeroed) and primes positions 0..WINDOW_ORIGIN. False if it can't be had.
    bool allocate(std::uint32_t length);

    // One past the last position of the buffer.
    std::uint32_t end() const { return WINDOW_ORIGIN + window_length; }
};

}  // namespace tovix
