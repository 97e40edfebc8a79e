#include "container/container_reader.h"

namespace tovix {

HeaderResult ContainerReader::read_header(FileHeader& header) {
    std::uint8_t bytes[HEADER_SIZE];
    for (std::uint32_t offset = 0; offset < HEADER_SIZE; ++offset) {
        const int byte = source.next();
        if (source.failed) return HeaderResult::read_error;
        if (!FileHeader::accepts(offset, byte)) return HeaderResult::unknown_format;
        bytes[offset] = static_cast<std::uint8_t>(byte);
    }
    header.buffermode = bytes[3];
    header.limitmode = bytes[4];
    return HeaderResult::ok;
}

Record ContainerReader::next_record() {
    auto ended = [this](RecordKind kind) { return Record{source.failed ? RecordKind::read_error : kind}; };

    const int first = source.next();
    if (first < 0) return ended(RecordKind::missing_tail);
    bytes_in += 1;

    Record record;
    if (first & CODED_BLOCK_FLAG) {
        record.kind = RecordKind::coded_block;
        record.length = static_cast<std::uint32_t>(first) & 0x7F;
    } else if (first == TAIL_RECORD) {
        const int high = source.next();
        const int low = high < 0 ? -1 : source.next();
        if (low < 0) return ended(RecordKind::truncated);
        bytes_in += 2;
        record.kind = RecordKind::tail;
        record.length = static_cast<std::uint32_t>(high) << 8 | static_cast<std::uint32_t>(low);
    } else {
        record.kind = RecordKind::raw_block;
        record.length = static_cast<std::uint32_t>(first);
    }

    // The data ends where the buffer ends, so that a read past a record's data runs off the buffer,
    // where the sanitizers see it, rather than into bytes left over from an earlier record.
    std::uint8_t* data = buffer.get() + MAX_TAIL_LENGTH - record.length;
    if (source.read(data, record.length) != record.length) return ended(RecordKind::truncated);
    bytes_in += record.length;
    record.data = data;
    return record;
}

}  // namespace tovix
