// container_reader - reads a container back record by record.
//
// Every read is bounded by what the record announces, and a file that ends early is told apart
// from a well-formed one: inside the header (rejected like any bad header), where the next record
// should begin (no tail record), or inside a record.
#pragma once

#include <cstdint>
#include <memory>

#include "container/byte_streams.h"
#include "container/file_header.h"
#include "container/record_writer.h"

namespace tovix {

enum class HeaderResult { ok, unknown_format, read_error };

enum class RecordKind {
    coded_block,
    raw_block,
    tail,
    missing_tail,  // the file ended where a record should begin
    truncated,     // the file ended inside a record
    read_error,
};

struct Record {
    RecordKind kind = RecordKind::missing_tail;
    const std::uint8_t* data = nullptr;
    std::uint32_t length = 0;
};

struct ContainerReader {
    ByteSource& source;
    // Null when its memory can't be had; the run checks allocated() in its set-up.
    std::unique_ptr<std::uint8_t[]> buffer = allocate_stream_buffer(MAX_TAIL_LENGTH);
    std::uint64_t bytes_in = 0;  // record bytes read; the header is not counted

    bool allocated() const { return buffer != nullptr; }

    // Reads the header a byte at a time and stops at the first byte that fails its check.
    HeaderResult read_header(FileHeader& header);
    Record next_record();
};

}  // namespace tovix
