// container_writer - cuts the encoder's coded output into blocks.
//
// A block ends when its 117th coded data byte has been produced. If by then it covers at most 127
// input bytes it is stored raw (and the event model starts afresh, on both sides); otherwise its
// coded bytes are written, closed by the end-of-block marker. At the end of the input the
// unfinished block's input bytes become the tail record.
//
// Bounds: 117 coded bytes are at most 936 bits and one bit stands for at most nine input bytes, so
// a block gathers at most 8,424 input bytes and the tail at most 8,423. A coded block holds 119 to
// 126 data bytes.
#pragma once

#include <array>
#include <cstdint>

#include "coding/bit_writer.h"
#include "coding/event_model.h"
#include "container/record_writer.h"

namespace tovix {

inline constexpr std::uint32_t BLOCK_CLOSE_LENGTH = 117;
inline constexpr std::uint32_t RAW_BLOCK_MAX = 127;
// With more pending bits than this at a close, two bytes leave before the marker's 13 bits go in,
// so the 64-bit accumulator cannot overflow.
inline constexpr std::int32_t PREFLUSH_THRESHOLD = 51;
inline constexpr std::uint32_t MAX_BLOCK_INPUT = 8424;
inline constexpr std::uint32_t MAX_CODED_LENGTH = 126;

struct ContainerWriter {
    RecordWriter& records;
    BitWriter& bits;
    EventModel& events;

    // Slot 0 of each buffer is kept for the record's header byte.
    std::array<std::uint8_t, 1 + MAX_BLOCK_INPUT> raw_block{};
    std::uint32_t raw_count = 0;
    std::array<std::uint8_t, 1 + MAX_CODED_LENGTH + 1> coded_block{};
    std::uint32_t coded_count = 0;

    void append_input(std::uint8_t byte) { raw_block[1 + raw_count++] = byte; }

    // Moves every whole pending byte into the coded block; closes the block at its 117th byte.
    void emit_coded_bytes() {
        while (bits.pending_bits() >= 8) {
            coded_block[1 + coded_count++] = bits.take_byte();
            if (coded_count == BLOCK_CLOSE_LENGTH) {
                close_block();
                return;
            }
        }
    }

    void close_block();
    void write_tail();
};

}  // namespace tovix
