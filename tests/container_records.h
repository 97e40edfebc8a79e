// container_records - the records of a container, found from their first bytes alone, and a
// container made of raw records. Free of the test framework, so that the fuzz targets share it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tovix_test {

enum class RecordType { raw, coded, tail };

struct RecordSpan {
    RecordType type;
    std::size_t offset;       // of the record's first byte
    std::size_t size;         // its first byte (three for a tail) and its data
    std::size_t data_length;  // bytes of data
};

// The whole records after the five header bytes, in order: up to and with the tail record, or up
// to the first record the file cuts short.
struct RecordWalk {
    std::vector<RecordSpan> records;
    bool complete = false;  // a whole tail record ends the walk
    std::size_t end = 5;    // one past the last whole record
};

inline RecordWalk walk_records(const std::vector<std::uint8_t>& container) {
    RecordWalk walk;
    for (std::size_t at = walk.end; at < container.size(); at = walk.end) {
        const std::uint8_t first = container[at];
        const std::size_t left = container.size() - at;
        RecordSpan record{};
        if (first == 0x00) {
            if (left < 3) break;
            const std::size_t length = std::size_t{container[at + 1]} << 8 | container[at + 2];
            record = {RecordType::tail, at, 3 + length, length};
        } else {
            const std::size_t length = first & 0x7Fu;
            record = {first & 0x80u ? RecordType::coded : RecordType::raw, at, 1 + length, length};
        }
        if (left < record.size) break;
        walk.records.push_back(record);
        walk.end = at + record.size;
        if (record.type == RecordType::tail) {
            walk.complete = true;
            break;
        }
    }
    return walk;
}

inline std::size_t count_records(const RecordWalk& walk, RecordType type) {
    std::size_t n = 0;
    for (const RecordSpan& r : walk.records) n += r.type == type;
    return n;
}

// A container that decodes to `data` without the encoder having run: the header, the bytes in
// raw records of 127 bytes and the rest (1 to 127 bytes, if any) in the tail record. The decoder
// feeds every byte of a raw record through its model, so decoding it takes the model steps the
// encoder would take for `data`, at no cost to make; the benchmark's crafted container is one.
inline std::vector<std::uint8_t> raw_record_container(const std::vector<std::uint8_t>& data, std::uint8_t buffermode,
                                                      std::uint8_t limitmode) {
    constexpr std::size_t RAW_MAX = 127;
    std::size_t cut = data.size() - data.size() % RAW_MAX;
    if (cut == data.size() && !data.empty()) cut -= RAW_MAX;
    std::vector<std::uint8_t> out{0xEA, 0x00, 0x02, buffermode, limitmode};
    for (std::size_t i = 0; i < cut; i += RAW_MAX) {
        out.push_back(static_cast<std::uint8_t>(RAW_MAX));
        out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(i),
                   data.begin() + static_cast<std::ptrdiff_t>(i + RAW_MAX));
    }
    const std::size_t tail = data.size() - cut;
    out.push_back(0x00);
    out.push_back(static_cast<std::uint8_t>(tail >> 8));
    out.push_back(static_cast<std::uint8_t>(tail & 0xFF));
    out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(cut), data.end());
    return out;
}

}  // namespace tovix_test
