// container_writer - cuts the encoder's coded output into blocks.
//
// A block ends when its 117th coded data byte has been produced. If by then it covers at most 127
// input bytes it is stored raw (and the event model starts afresh, on both sides); otherwise its
// coded bytes are written, closed by the end-of-block marker. At the end of the input the
// unfinished block's input bytes become the tail record.
// The bounds of both buffers are worked out in format.h.
#pragma once

#include <array>
#include <cstdint>

#include "coding/bit_writer.h"
#include "coding/event_model.h"
#include "container/format.h"
#include "container/record_writer.h"

namespace tovix {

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
