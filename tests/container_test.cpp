// Tests of the container's two ends: the record writer's bytes and counts, and the container
// reader's header check and its records, including the ways a file can end too early.
#include "container/container_reader.h"
#include "container/record_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "codec_test_util.h"

namespace tovix {
namespace {

using tovix_test::Bytes;
using tovix_test::concat;
using tovix_test::to_bytes;

const Bytes HEADER{0xEA, 0x00, 0x02, 0x00, 0x07};

TEST(RecordWriter, WritesHeaderAndRecordsAndCountsTheRecordBytes) {
    tovix_test::MemoryOutput out;
    {
        ByteSink sink(out.file);
        RecordWriter records{sink};
        records.write_header(3, 6);
        std::uint8_t raw[4] = {0, 'a', 'b', 'c'};
        records.write_raw_record(raw, 3);
        std::uint8_t coded[3] = {0, 0xF0, 0x00};
        records.write_coded_record(coded, 2);
        const Bytes tail(300, 't');
        records.write_tail_record(tail.data(), 300);
        EXPECT_EQ(records.bytes_out, 4u + 3u + 303u);
        ASSERT_TRUE(sink.finish());
    }
    const Bytes expected = concat({{0xEA, 0x00, 0x02, 0x03, 0x06},
                                   {0x03, 'a', 'b', 'c'},
                                   {0x82, 0xF0, 0x00},
                                   {0x00, 0x01, 0x2C},
                                   Bytes(300, 't')});
    EXPECT_EQ(out.take(), expected);
}

struct HeaderCase {
    Bytes bytes;
    HeaderResult result;
    std::uint8_t buffermode = 0;
    std::uint8_t limitmode = 0;
};

TEST(ContainerReader, ChecksTheHeaderByteByByte) {
    const HeaderCase cases[] = {
        {{0xEA, 0x00, 0x02, 0x00, 0x07}, HeaderResult::ok, 0, 7},
        {{0xEA, 0x00, 0x02, 0x09, 0x09}, HeaderResult::ok, 9, 9},
        {{0xEA, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00}, HeaderResult::ok, 0, 0},
        {{}, HeaderResult::unknown_format},
        {{0xEA}, HeaderResult::unknown_format},
        {{0xEA, 0x00, 0x02, 0x00}, HeaderResult::unknown_format},
        {{0xEA, 0x00, 0x03, 0x00, 0x07}, HeaderResult::unknown_format},
        {{0xEA, 0x01, 0x02, 0x00, 0x07}, HeaderResult::unknown_format},
        {{0xEA, 0x00, 0x02, 0x0A, 0x07}, HeaderResult::unknown_format},
        {{0xEA, 0x00, 0x02, 0x00, 0x0A}, HeaderResult::unknown_format},
        {{0xEA, 0x00, 0x02, 0xF5, 0x07}, HeaderResult::unknown_format},
        {{0xAE, 0x00, 0x02, 0x00, 0x07}, HeaderResult::unknown_format},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        std::FILE* file = tovix_test::stream_of(c.bytes);
        ByteSource source(file);
        ContainerReader reader{source};
        FileHeader header{0xFF, 0xFF};
        EXPECT_EQ(reader.read_header(header), c.result);
        if (c.result == HeaderResult::ok) {
            EXPECT_EQ(header.buffermode, c.buffermode);
            EXPECT_EQ(header.limitmode, c.limitmode);
        }
        EXPECT_EQ(reader.bytes_in, 0u) << "the header is not counted with the records";
        std::fclose(file);
    }
}

struct ReadRecord {
    RecordKind kind;
    Bytes data;
    std::uint64_t bytes_in;  // after this record
    bool operator==(const ReadRecord&) const = default;
};

std::ostream& operator<<(std::ostream& out, const ReadRecord& r) {
    static const char* const names[] = {"coded", "raw", "tail", "missing_tail", "truncated", "read_error"};
    return out << names[static_cast<int>(r.kind)] << "(" << r.data.size() << " bytes, bytes_in " << r.bytes_in << ")";
}

// The records of header + body, up to the tail or the first record that did not arrive whole.
std::vector<ReadRecord> read_records(const Bytes& body) {
    std::FILE* file = tovix_test::stream_of(concat({HEADER, body}));
    ByteSource source(file);
    ContainerReader reader{source};
    FileHeader header;
    std::vector<ReadRecord> records;
    if (reader.read_header(header) == HeaderResult::ok) {
        for (;;) {
            const Record r = reader.next_record();
            Bytes data;
            if (r.data != nullptr) data.assign(r.data, r.data + r.length);
            records.push_back({r.kind, data, reader.bytes_in});
            if (r.kind != RecordKind::coded_block && r.kind != RecordKind::raw_block) break;
        }
    }
    std::fclose(file);
    return records;
}

TEST(ContainerReader, ReadsRecordsAndTellsApartWhereAFileEndsEarly) {
    const Bytes block127(127, 'q');
    const Bytes tail300(300, 't');
    struct Case {
        const char* name;
        Bytes body;
        std::vector<ReadRecord> records;
    };
    const std::vector<Case> cases = {
        {"empty tail", {0x00, 0x00, 0x00}, {{RecordKind::tail, {}, 3}}},
        {"tail length high byte first", concat({{0x00, 0x01, 0x2C}, tail300, to_bytes("after")}),
         {{RecordKind::tail, tail300, 303}}},
        {"raw and coded blocks", concat({{0x03, 'a', 'b', 'c', 0xFF}, block127, {0x80, 0x00, 0x00, 0x01, 'z'}}),
         {{RecordKind::raw_block, to_bytes("abc"), 4},
          {RecordKind::coded_block, block127, 132},
          {RecordKind::coded_block, {}, 133},
          {RecordKind::tail, {'z'}, 137}}},
        {"longest raw block", concat({{0x7F}, block127, {0x00, 0x00, 0x00}}),
         {{RecordKind::raw_block, block127, 128}, {RecordKind::tail, {}, 131}}},
        {"nothing after the header", {}, {{RecordKind::missing_tail, {}, 0}}},
        {"no tail after a block", {0x02, 'a', 'b'}, {{RecordKind::raw_block, to_bytes("ab"), 3}, {RecordKind::missing_tail, {}, 3}}},
        {"inside a raw block", {0x03, 'a', 'b'}, {{RecordKind::truncated, {}, 1}}},
        {"inside a coded block", {0x85, 0x01, 0x02}, {{RecordKind::truncated, {}, 1}}},
        {"inside the tail's length", {0x00, 0x01}, {{RecordKind::truncated, {}, 1}}},
        {"tail without its length", {0x00}, {{RecordKind::truncated, {}, 1}}},
        {"inside the tail", concat({{0x00, 0x01, 0x2C}, Bytes(299, 't')}), {{RecordKind::truncated, {}, 3}}},
    };
    for (const Case& c : cases) EXPECT_EQ(read_records(c.body), c.records) << c.name;
}

}  // namespace
}  // namespace tovix
