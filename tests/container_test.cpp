// Tests of the container's two ends: the record writer's bytes and counts, and the container
// reader's header check and its records, whole or in pieces, including the ways a file can end
// too early.
#include "container/container_reader.h"
#include "container/record_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "codec_test_support.h"

namespace tovix {
namespace {

using tovix_test::Bytes;
using tovix_test::concat;
using tovix_test::to_bytes;

// A valid header with buffermode 0 and limitmode 7, which read_records puts in front of each body.
const Bytes HEADER{0xEA, 0x00, 0x02, 0x00, 0x07};

TEST(RecordWriter, WritesHeaderAndRecordsAndCountsTheRecordBytes) {
    Bytes written;
    {
        ByteSink sink;
        RecordWriter records{sink};
        records.write_header(3, 6);
        // Element 0 holds no data: the length passed counts from element 1, and the expected bytes
        // have the record's first byte in that place. The coded record below is laid out the same
        // way, while the tail is passed as data alone.
        std::uint8_t raw[4] = {0, 'a', 'b', 'c'};
        records.write_raw_record(raw, 3);
        std::uint8_t coded[3] = {0, 0xF0, 0x00};
        records.write_coded_record(coded, 2);
        const Bytes tail(300, 't');
        records.write_tail_record(tail.data(), 300);
        // Each term is a record's own bytes plus its data: 1 + 3 raw, 1 + 2 coded, 3 + 300 tail.
        // The five header bytes are written but not counted.
        EXPECT_EQ(records.bytes_out, 4u + 3u + 303u);
        written = tovix_test::take_all(sink);
    }
    // The first byte of a coded record is 0x80 plus its length, so two bytes give 0x82. The tail's
    // length stands high byte first: 300 is 0x01, 0x2C.
    const Bytes expected = concat({{0xEA, 0x00, 0x02, 0x03, 0x06},
                                   {0x03, 'a', 'b', 'c'},
                                   {0x82, 0xF0, 0x00},
                                   {0x00, 0x01, 0x2C},
                                   Bytes(300, 't')});
    EXPECT_EQ(written, expected);
}

// The verdict on a header: ok once it has all arrived, unknown_format at its first wrong byte, or
// (`whole` false) still waiting for bytes.
struct HeaderCase {
    Bytes bytes;
    Status status;
    bool whole;
    std::uint8_t buffermode = 0;
    std::uint8_t limitmode = 0;
};

TEST(ContainerReader, ChecksTheHeaderByteByByte) {
    // Both modes are accepted from 0 to 9, so 0x0A is the first value refused in either place. The
    // case with three extra bytes checks that reading stops at the header's end.
    const HeaderCase cases[] = {
        {{0xEA, 0x00, 0x02, 0x00, 0x07}, Status::ok, true, 0, 7},
        {{0xEA, 0x00, 0x02, 0x09, 0x09}, Status::ok, true, 9, 9},
        {{0xEA, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00}, Status::ok, true, 0, 0},
        {{}, Status::ok, false},
        {{0xEA}, Status::ok, false},
        {{0xEA, 0x00, 0x02, 0x00}, Status::ok, false},
        {{0xEA, 0x00, 0x03, 0x00, 0x07}, Status::unknown_format, false},
        {{0xEA, 0x01, 0x02, 0x00, 0x07}, Status::unknown_format, false},
        {{0xEA, 0x00, 0x02, 0x0A, 0x07}, Status::unknown_format, false},
        {{0xEA, 0x00, 0x02, 0x00, 0x0A}, Status::unknown_format, false},
        {{0xEA, 0x00, 0x02, 0xF5, 0x07}, Status::unknown_format, false},
        {{0xAE, 0x00, 0x02, 0x00, 0x07}, Status::unknown_format, false},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        // Byte by byte, as a stream might bring it: the same verdict, reached at the same byte.
        auto reader = std::make_unique<ContainerReader>();
        // 0xFF is no valid mode, so a field the reader failed to set can't pass for an expected
        // value.
        FileHeader header{0xFF, 0xFF};
        Status status = Status::ok;
        bool needs_more = true;
        std::size_t taken = 0;
        // Each call is offered a single byte and moves `in` past what it takes; `taken` adds up
        // those moves. The loop ends at the first refusal or once the header is whole.
        for (std::size_t i = 0; i < c.bytes.size() && status == Status::ok && needs_more; ++i) {
            const std::uint8_t* in = &c.bytes[i];
            status = reader->take_header(in, in + 1, header, needs_more);
            taken += static_cast<std::size_t>(in - &c.bytes[i]);
        }
        EXPECT_EQ(status, c.status);
        // After a refusal nothing is asked of needs_more, as the status alone settles the case.
        if (status == Status::ok) {
            EXPECT_EQ(needs_more, !c.whole);
        }
        if (c.whole) {
            EXPECT_EQ(taken, 5u) << "no byte after the header is taken";
            EXPECT_EQ(header.buffermode, c.buffermode);
            EXPECT_EQ(header.limitmode, c.limitmode);
        }
        EXPECT_EQ(reader->bytes_in, 0u) << "the header is not counted with the records";
    }
}

// What a read of a container gives: each record, then the tail or where the input ended.
enum class Read { coded_block, raw_block, tail, missing_tail, truncated };

// Covers only what the reader itself reports; missing_tail and truncated are worked out in
// read_records when the input runs out.
Read read_kind(RecordKind kind) {
    switch (kind) {
        case RecordKind::coded_block: return Read::coded_block;
        case RecordKind::raw_block: return Read::raw_block;
        case RecordKind::tail: return Read::tail;
    }
    ADD_FAILURE() << "not a kind of record";
    return Read::truncated;
}

struct ReadRecord {
    Read kind;
    Bytes data;
    std::uint64_t bytes_in;  // after this record
    bool operator==(const ReadRecord&) const = default;
};

// Lets a failed comparison print readable records. The names are indexed by the value of Read, so
// they must stay in the order of its enumerators.
std::ostream& operator<<(std::ostream& out, const ReadRecord& r) {
    static const char* const names[] = {"coded", "raw", "tail", "missing_tail", "truncated"};
    return out << names[static_cast<int>(r.kind)] << "(" << r.data.size() << " bytes, bytes_in " << r.bytes_in << ")";
}

// The records of header + body, fed `piece` bytes at a time, up to the tail or, at the end of
// the input, what the reader says of it.
std::vector<ReadRecord> read_records(const Bytes& body, std::size_t piece) {
    const Bytes container = concat({HEADER, body});
    auto reader = std::make_unique<ContainerReader>();
    FileHeader header;
    std::vector<ReadRecord> records;
    const std::uint8_t* in = container.data();
    const std::uint8_t* const end = in + container.size();
    bool needs_more = true;
    // Exactly the five header bytes are offered, which leaves `in` at the first byte of the body.
    EXPECT_EQ(reader->take_header(in, in + 5, header, needs_more), Status::ok);
    EXPECT_FALSE(needs_more);
    std::uint64_t after_last_record = 0;
    while (true) {
        // bytes_in also counts the bytes of an unfinished record, so comparing it with its value
        // after the last whole record tells the two endings apart. For 02 'a' 'b' both are 3: the
        // tail is missing. For 03 'a' 'b' it is 3 against 0: a record was cut short.
        if (in == end) {
            // Every byte given is taken: the reader ended between records if none came since the last.
            records.push_back({reader->bytes_in == after_last_record ? Read::missing_tail : Read::truncated, {},
                               reader->bytes_in});
            break;
        }
        // A piece starts wherever the last call stopped, so one that holds several records is
        // offered again from the next record on.
        const std::uint8_t* const piece_end = in + std::min<std::size_t>(piece, static_cast<std::size_t>(end - in));
        Record r;
        if (!reader->take_record(in, piece_end, r)) {
            EXPECT_EQ(in, piece_end) << "an incomplete record takes every byte it is given";
            continue;
        }
        // The data is copied out at once, so the result doesn't depend on what later calls do with
        // the memory behind r.data.
        records.push_back({read_kind(r.kind), Bytes(r.data, r.data + r.length), reader->bytes_in});
        after_last_record = reader->bytes_in;
        // Bytes after the tail are never offered, which is why "after" in the test below adds
        // nothing to bytes_in.
        if (r.kind == RecordKind::tail) break;
    }
    return records;
}

TEST(ContainerReader, ReadsRecordsAndTellsApartWhereAFileEndsEarly) {
    // 127 is the longest block a seven-bit length can state, and 300 needs both bytes of the
    // tail's length.
    const Bytes block127(127, 'q');
    const Bytes tail300(300, 't');
    struct Case {
        const char* name;
        Bytes body;
        std::vector<ReadRecord> records;
    };
    // The last number of each record is the running total. In "raw and coded blocks" it goes 1 + 3
    // = 4, then 4 + 128 = 132, then 133 for 0x80, a coded block without data, then 133 + 3 + 1 =
    // 137.
    const std::vector<Case> cases = {
        {"empty tail", {0x00, 0x00, 0x00}, {{Read::tail, {}, 3}}},
        {"tail length high byte first", concat({{0x00, 0x01, 0x2C}, tail300, to_bytes("after")}),
         {{Read::tail, tail300, 303}}},
        {"raw and coded blocks", concat({{0x03, 'a', 'b', 'c', 0xFF}, block127, {0x80, 0x00, 0x00, 0x01, 'z'}}),
         {{Read::raw_block, to_bytes("abc"), 4},
          {Read::coded_block, block127, 132},
          {Read::coded_block, {}, 133},
          {Read::tail, {'z'}, 137}}},
        {"longest raw block", concat({{0x7F}, block127, {0x00, 0x00, 0x00}}),
         {{Read::raw_block, block127, 128}, {Read::tail, {}, 131}}},
        {"nothing after the header", {}, {{Read::missing_tail, {}, 0}}},
        {"no tail after a block", {0x02, 'a', 'b'}, {{Read::raw_block, to_bytes("ab"), 3}, {Read::missing_tail, {}, 3}}},
        {"inside a raw block", {0x03, 'a', 'b'}, {{Read::truncated, {}, 3}}},
        {"inside a coded block", {0x85, 0x01, 0x02}, {{Read::truncated, {}, 3}}},
        {"inside the tail's length", {0x00, 0x01}, {{Read::truncated, {}, 2}}},
        {"tail without its length", {0x00}, {{Read::truncated, {}, 1}}},
        {"inside the tail", concat({{0x00, 0x01, 0x2C}, Bytes(299, 't')}), {{Read::truncated, {}, 302}}},
    };
    // The result must not depend on how the input is cut. Pieces of 1 split every record and the
    // tail's length, 2 and 7 also end in the middle of records, and 1 << 20 is longer than any
    // body here, so everything left is offered at once.
    for (const Case& c : cases)
        for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{1} << 20})
            EXPECT_EQ(read_records(c.body, piece), c.records) << c.name << ", in pieces of " << piece;
}

}  // namespace
}  // namespace tovix
