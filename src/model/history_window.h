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

// Invariant: the model has fed the bytes up to write_position. The encoder stores the input's
// next bytes ahead of it, as its caller tells them, before those bytes are fed (see StoredAhead):
// the look-ahead up to 15 positions past write_position, the crew up to 65 batches of 128 (8,320
// positions), never past the buffer's last position. A byte fed where one is stored ahead is
// mostly the same value; where it is not (a caller that feeds other bytes than it told), the model
// discards everything stored and walked ahead first and stores the byte as fed. A rebuild moves
// write_position back and discards them too. Nothing reads a position above write_position except
// the early walks of the positions stored ahead and, for the rewritten position meeting itself
// after a rebuild, the byte one past it (see the comment above).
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

// What the window holds past write_position, and who walks it: the one record of it, kept by the
// model, which its look-ahead (walk_ahead) and its crew (walk_crew) read and move on.
struct StoredAhead {
    static constexpr std::uint32_t NONE = ~0u;
    // The look-ahead has stored the bytes of the positions below look_ahead_end and started their
    // walks (0: none yet).
    std::uint32_t look_ahead_end = 0;
    // While the crew runs: the bytes of the positions below crew_end are stored, and its threads
    // may be reading them, so nothing stores them again until the crew pauses. 0 otherwise.
    std::uint32_t crew_end = 0;
    // Positions from here on are the crew's to walk, and the look-ahead leaves them. NONE: none.
    std::uint32_t crew_walks_from = NONE;
    // The window holds the bytes told for the positions from write_position + 1 to below this:
    // the larger of the two ends, kept by their setters (read for every byte).
    std::uint32_t end = 0;

    void set_look_ahead_end(std::uint32_t value) {
        look_ahead_end = value;
        end = value > crew_end ? value : crew_end;
    }
    void set_crew_end(std::uint32_t value) {
        crew_end = value;
        end = value > look_ahead_end ? value : look_ahead_end;
    }
    // Whether a byte other than `symbol` was stored ahead at `position`, where symbol comes.
    bool differs(const std::uint8_t* buffer, std::uint32_t position, std::uint8_t symbol) const {
        return position < end && buffer[position] != symbol;
    }
};

}  // namespace tovix
