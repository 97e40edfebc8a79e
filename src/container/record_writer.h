// record_writer - writes the header and the three kinds of record of a container (see format.h).
#pragma once

#include <cstdint>

#include "io/byte_streams.h"
#include "container/file_header.h"

namespace tovix {

struct RecordWriter {
    ByteSink& sink;
    std::uint64_t bytes_out = 0;  // record bytes written; the header is not counted

    void write_header(std::uint8_t buffermode, std::uint8_t limitmode);
    // `record` holds the header byte's slot at [0] and 1..127 input bytes after it.
    void write_raw_record(std::uint8_t* record, std::uint32_t count);
    // `record` holds the header byte's slot at [0] and 1..127 coded bytes after it.
    void write_coded_record(std::uint8_t* record, std::uint32_t length);
    void write_tail_record(const std::uint8_t* bytes, std::uint32_t count);
    // After the tail record: the integrity trailer (trailer.h).
    void write_trailer(std::uint64_t restored_length, std::uint64_t restored_hash);
};

}  // namespace tovix
