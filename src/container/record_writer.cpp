/*
 * Frames each record for the sink by putting its kind and length before its data. Blocks arrive
 * with a free slot at [0], so header byte and data go out in one write. Nothing is returned here:
 * a failed write shows only in the sink.
 */
#include "container/record_writer.h"

#include "container/trailer.h"

namespace tovix {

void RecordWriter::write_header(std::uint8_t buffermode, std::uint8_t limitmode) {
    for (std::uint8_t byte : FileHeader{buffermode, limitmode}.bytes()) sink.put(byte);
}

void RecordWriter::write_raw_record(std::uint8_t* record, std::uint32_t count) {
    // The range 1..127 matters: 0 would read back as a tail record, and 128 or more as a coded
    // block.
    record[0] = static_cast<std::uint8_t>(count);
    sink.write(record, count + 1);
    bytes_out += count + 1;
}

void RecordWriter::write_coded_record(std::uint8_t* record, std::uint32_t length) {
    record[0] = static_cast<std::uint8_t>(CODED_BLOCK_FLAG + length);
    sink.write(record, length + 1);
    bytes_out += length + 1;
}

void RecordWriter::write_tail_record(const std::uint8_t* bytes, std::uint32_t count) {
    sink.put(TAIL_RECORD);
    sink.put(static_cast<std::uint8_t>(count >> 8));
    sink.put(static_cast<std::uint8_t>(count));
    sink.write(bytes, count);
    bytes_out += std::uint64_t{count} + 3;
}

void RecordWriter::write_trailer(std::uint64_t restored_length, std::uint64_t restored_hash) {
    const auto bytes = trailer_bytes(restored_length, restored_hash);
    sink.write(bytes.data(), bytes.size());
    // Unlike the header, the trailer is included in bytes_out.
    bytes_out += bytes.size();
}

}  // namespace tovix
