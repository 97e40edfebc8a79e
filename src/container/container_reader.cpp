/*
 * Parses a container incrementally: all progress is kept in members, so a call may stop at any
 * byte and the next one resumes there. A caller runs take_header until the header is whole and
 * only then take_record, since both consume the same input. take_record steps through a record's
 * leading bytes, then gathers its data in one buffer that every record reuses.
 */
#include "container/container_reader.h"

#include <cstring>

namespace tovix {

Status ContainerReader::take_header(const std::uint8_t*& in, const std::uint8_t* end, FileHeader& header,
                                    bool& needs_more) {
    needs_more = true;
    // A finished header skips the loop, so a further call takes no input and reports the same
    // modes again.
    for (; header_taken < HEADER_SIZE; ++header_taken) {
        if (in == end) return Status::ok;
        const std::uint8_t byte = *in++;
        if (!FileHeader::accepts(header_taken, byte)) return Status::unknown_format;
        header_bytes[header_taken] = byte;
    }
    needs_more = false;
    header.buffermode = header_bytes[3];
    header.limitmode = header_bytes[4];
    return Status::ok;
}

bool ContainerReader::take_record(const std::uint8_t*& in, const std::uint8_t* end, Record& record) {
    // Skipped when an earlier call stopped partway through the data.
    while (stage != Stage::data) {
        if (in == end) return false;
        const std::uint8_t byte = *in++;
        bytes_in += 1;
        switch (stage) {
            case Stage::record_start:
                // For example, 0x85 opens a coded block of 5 bytes, 0x05 a raw block of 5 bytes,
                // and 0x00 a tail whose length follows.
                if (byte & CODED_BLOCK_FLAG) {
                    kind = RecordKind::coded_block;
                    length = byte & RECORD_LENGTH_MASK;
                    stage = Stage::data;
                } else if (byte == TAIL_RECORD) {
                    kind = RecordKind::tail;
                    stage = Stage::tail_length_high;
                } else {
                    kind = RecordKind::raw_block;
                    length = byte;
                    stage = Stage::data;
                }
                break;
            case Stage::tail_length_high:
                // High byte first: 0x01 then 0x2C gives 256 + 44 = 300.
                length = std::uint32_t{byte} << 8;
                stage = Stage::tail_length_low;
                break;
            case Stage::tail_length_low:
                length |= byte;
                stage = Stage::data;
                break;
            case Stage::data: break;
        }
        data_taken = 0;
    }

    // The data ends where the buffer ends, so that a read past a record's data runs off the buffer,
    // where the sanitizers see it, rather than into bytes left over from an earlier record.
    std::uint8_t* data = buffer.get() + MAX_TAIL_LENGTH - length;
    const std::size_t available = static_cast<std::size_t>(end - in);
    const std::uint32_t wanted = length - data_taken;
    const std::uint32_t step = available < wanted ? static_cast<std::uint32_t>(available) : wanted;
    if (step > 0) std::memcpy(data + data_taken, in, step);
    in += step;
    data_taken += step;
    bytes_in += step;
    // A record of length 0, such as an empty tail, passes here at once without needing more input.
    if (data_taken < length) return false;

    stage = Stage::record_start;
    record = Record{kind, data, length};
    return true;
}

}  // namespace tovix
