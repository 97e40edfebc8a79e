// container_reader - puts a container back together record by record, from pieces of any size.
//
// The reader is fed whatever bytes have arrived and hands out each record once its last byte is
// there, so a caller can read a file, a buffer or a socket the same way. Every record is bounded
// by what its header byte announces; a container that ends before its tail record never yields
// one, and the caller's end of input then tells it apart from a well-formed one. bytes_in counts
// every record byte taken, so a caller can also tell where it ended: where the next record
// should begin, or inside one.
#pragma once

#include <cstdint>
#include <memory>

#include "io/byte_streams.h"
#include "container/file_header.h"
#include "container/format.h"

namespace tovix {

enum class RecordKind { coded_block, raw_block, tail };

struct Record {
    RecordKind kind = RecordKind::raw_block;
    const std::uint8_t* data = nullptr;
    std::uint32_t length = 0;
};

struct ContainerReader {
    // Null when its memory can't be had; the run checks allocated() in its set-up.
    std::unique_ptr<std::uint8_t[]> buffer = allocate_stream_buffer(MAX_TAIL_LENGTH);
    std::uint64_t bytes_in = 0;  // record bytes taken; the header is not counted

    bool allocated() const { return buffer != nullptr; }

    // Checks the header a byte at a time, as its bytes arrive, and stops at the first byte that
    // fails its check (unknown_format); `in` moves past the bytes taken. ok with `needs_more` set
    // while the header has not all arrived, ok with it clear and the header filled in once it has.
    Status take_header(const std::uint8_t*& in, const std::uint8_t* end, FileHeader& header, bool& needs_more);

    // True with the next record once all of it has arrived; false, with every given byte taken,
    // while more bytes are needed. A record's data stays valid until the next call.
    bool take_record(const std::uint8_t*& in, const std::uint8_t* end, Record& record);

private:
    enum class Stage { record_start, tail_length_high, tail_length_low, data };

    std::uint32_t header_taken = 0;
    std::uint8_t header_bytes[HEADER_SIZE] = {};
    Stage stage = Stage::record_start;
    RecordKind kind = RecordKind::raw_block;  // of the record being read, once its first byte is in
    std::uint32_t length = 0;
    std::uint32_t data_taken = 0;
};

}  // namespace tovix
