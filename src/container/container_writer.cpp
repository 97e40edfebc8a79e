/*
 * Finishes blocks by choosing between their input bytes and their coded bytes, then clears both
 * counts for the next block.
 */
#include "container/container_writer.h"

#include "coding/events.h"

namespace tovix {

void ContainerWriter::close_block() {
    if (raw_count <= RAW_BLOCK_MAX) {
        records.write_raw_record(raw_block.data(), raw_count);
        bits.reset();
        events.reset();
    } else {
        // The marker needs up to 13 bits. With 7 bits left over, 53 added and one byte taken, 52
        // are pending, and 65 would overflow the accumulator.
        if (bits.pending_bits() > PREFLUSH_THRESHOLD) {
            coded_block[1 + coded_count++] = bits.take_byte();
            coded_block[1 + coded_count++] = bits.take_byte();
        }
        events.encode_event(EV_RANK8, bits);
        bits.put_bits(END_OF_BLOCK_VALUE, RANK8_BITS);
        bits.flush_final([this](std::uint8_t byte) { coded_block[1 + coded_count++] = byte; });
        records.write_coded_record(coded_block.data(), coded_count);
    }
    raw_count = 0;
    coded_count = 0;
}

void ContainerWriter::write_tail() {
    // Pending bits and hits are dropped: the tail carries the block's input bytes unchanged.
    records.write_tail_record(raw_block.data() + 1, raw_count);
    // Leftover bits belong to input the tail already holds.
    bits.reset();
    raw_count = 0;
    coded_count = 0;
}

}  // namespace tovix
