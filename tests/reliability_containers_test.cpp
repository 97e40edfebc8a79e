// Damaged and hostile containers: built byte by byte with a small writer, or the encoder's own
// cut short or with bits flipped; decoded in-process through decode_stream (and a few through the
// binary), and checked for the status, the message and exactly what reached the output: the
// bytes of the records before the damage, nothing of the damaged record, nothing after it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "tovix/tovix.h"
#include "codec_test_support.h"
#include "container_records.h"
#include "files_and_processes.h"

namespace {

using tovix::Status;
using tovix_test::BANNER;
using tovix_test::Bytes;
using tovix_test::CodecRun;
using tovix_test::decode_bytes;
using tovix_test::to_bytes;

// The container writer of these tests: bytes and bit strings appended in order.
struct Container {
    Bytes bytes;

    Container& put(std::uint8_t byte) {
        bytes.push_back(byte);
        return *this;
    }
    Container& put(const std::string& text) {
        bytes.insert(bytes.end(), text.begin(), text.end());
        return *this;
    }
    Container& put(const Bytes& more) {
        bytes.insert(bytes.end(), more.begin(), more.end());
        return *this;
    }
    // The five header bytes of a container that asks for the smallest model.
    Container& header(std::uint8_t buffermode = 0, std::uint8_t limitmode = 7) {
        put(0xEA);        // magic
        put(0x00);        // version, major
        put(0x02);        // version, minor
        put(buffermode);  // buffermode
        return put(limitmode);
    }
    Container& empty_tail() {
        put(0x00);         // tail record
        put(0x00);         // tail length, high byte
        return put(0x00);  // tail length, low byte: no bytes
    }
};

// Coded data, most significant bit first; bytes() pads the last byte with zero bits.
struct Bits {
    Bytes bytes_so_far;
    std::uint32_t pending = 0;
    int pending_count = 0;

    Bits& put(std::uint32_t value, int width) {
        for (int i = width - 1; i >= 0; --i) {
            pending = pending << 1 | ((value >> i) & 1u);
            if (++pending_count == 8) {
                bytes_so_far.push_back(static_cast<std::uint8_t>(pending));
                pending = 0;
                pending_count = 0;
            }
        }
        return *this;
    }
    Bytes bytes() const {
        Bytes all = bytes_so_far;
        if (pending_count > 0) all.push_back(static_cast<std::uint8_t>(pending << (8 - pending_count)));
        return all;
    }
};

// ---------------------------------------------------------------------------------------------
// Damaged bodies: records cut short, missing, or holding more than their data.

struct DamageCase {
    const char* name;
    Container container;
    Bytes restored;  // what the output must hold: the bytes of the records before the damage
};

DamageCase coded_block_without_data() {
    Container c;
    c.header();
    c.put(0x03).put("abc");  // raw block of 3 bytes: restored
    c.put(0x80);             // coded block header: no data
    c.empty_tail();          // never reached
    return {"CodedBlockWithoutData", c, to_bytes("abc")};
}

DamageCase coded_block_whose_rank_value_runs_past_its_data() {
    Container c;
    c.header();
    c.put(0x03).put("abc");        // raw block of 3 bytes: restored
    c.put(0x81);                   // coded block header: 1 data byte
    c.put(Bits{}.put(0b11110, 5)   // EV_RANK8's rank code in a fresh event list
                  .put(0b000, 3)   // the first 3 of its value's 8 bits; the other 5 are missing
                  .bytes());
    c.empty_tail();
    return {"CodedBlockRankValuePastItsData", c, to_bytes("abc")};
}

DamageCase coded_block_whose_events_yield_bytes_then_run_out() {
    // Eight events decode to bytes before the data ends without an end-of-block marker: the block
    // is damaged, and none of its bytes may reach the output.
    Container c;
    c.header();
    c.put(0x03).put("abc");       // raw block of 3 bytes: restored
    c.put(0x81);                  // coded block header: 1 data byte
    c.put(Bits{}.put(0x00, 8)     // eight EV_FIRST rank codes (0), no marker
                  .bytes());
    c.empty_tail();
    return {"CodedBlockEventsRunOutAfterYieldingBytes", c, to_bytes("abc")};
}

DamageCase coded_block_that_loses_its_marker_after_a_good_block() {
    Container c;
    c.header();
    c.put(0x84);                          // coded block header: 4 data bytes
    c.put(Bits{}.put(0b11110, 5)          // EV_RANK8 in a fresh event list
                  .put(0x05, 8)           // rank 5 of the identity list 0: the byte 0x05
                  .put(0b11110, 5)        // EV_RANK8 again (event_state 0x04, still fresh)
                  .put(0x00, 8)           // value 0: end-of-block marker
                  .bytes());              // F0 2F 80 00
    c.put(0x81);                          // coded block header: 1 data byte
    c.put(Bits{}.put(0b0, 1)              // EV_FIRST (rank 0 in event_state 0x44): a byte, not kept
                  .put(0b11110, 5)        // EV_RANK8 (event_state 0x40, a fresh list) ...
                  .put(0b11, 2)           // ... whose value has only 2 bits before the data ends
                  .bytes());
    c.empty_tail();
    return {"SecondCodedBlockRunsOut", c, Bytes{0x05}};
}

DamageCase coded_block_whose_marker_would_end_in_the_record_before() {
    // The reader's buffer still holds the raw block's bytes after the coded block's one byte; a
    // bit reader that read past its block would find the marker's missing zero bits there.
    Container c;
    c.header();
    c.put(0x02);                  // raw block header: 2 bytes
    c.put(0xF0).put(0x00);        // its bytes, restored
    c.put(0x81);                  // coded block header: 1 data byte
    c.put(Bits{}.put(0b11110, 5)  // EV_RANK8 in a fresh event list
                  .put(0b000, 3)  // the first 3 bits of the value 0; the other 5 are missing
                  .bytes());
    c.empty_tail();
    return {"CodedBlockMarkerWouldEndInTheRecordBefore", c, Bytes{0xF0, 0x00}};
}

DamageCase raw_block_cut_short() {
    Container c;
    c.header();
    c.put(0x03).put("abc");  // raw block of 3 bytes: restored
    c.put(0x05);             // raw block header: 5 bytes
    c.put("de");             // 2 of them, then the file ends
    return {"RawBlockCutShort", c, to_bytes("abc")};
}

DamageCase coded_block_cut_short() {
    Container c;
    c.header();
    c.put(0x03).put("abc");                   // raw block of 3 bytes: restored
    c.put(0x84);                              // coded block header: 4 data bytes
    c.put(0xF0).put(0x2F);                    // 2 of them, then the file ends
    return {"CodedBlockCutShort", c, to_bytes("abc")};
}

DamageCase no_tail_record() {
    Container c;
    c.header();
    c.put(0x03).put("abc");  // raw block of 3 bytes, and the file ends where a record should begin
    return {"RawBlockAtTheEndNoTail", c, to_bytes("abc")};
}

DamageCase no_record_at_all() {
    Container c;
    c.header();  // the header alone: no tail record
    return {"HeaderOnly", c, Bytes{}};
}

DamageCase tail_shorter_than_its_length() {
    Container c;
    c.header();
    c.put(0x03).put("abc");  // raw block of 3 bytes: restored
    c.put(0x00);             // tail record
    c.put(0x00).put(0x05);   // tail length 5
    c.put("de");             // only 2 of them: the tail's bytes are not written
    return {"TailShorterThanItsLength", c, to_bytes("abc")};
}

DamageCase tail_length_cut() {
    Container c;
    c.header();
    c.put(0x03).put("abc");  // raw block of 3 bytes: restored
    c.put(0x00);             // tail record
    c.put(0x00);             // tail length, high byte; the low byte is missing
    return {"TailLengthCut", c, to_bytes("abc")};
}

void PrintTo(const DamageCase& row, std::ostream* out) { *out << row.name; }

class DamagedBody : public testing::TestWithParam<DamageCase> {};

TEST_P(DamagedBody, StopsWithDamageAndKeepsOnlyTheRecordsBeforeIt) {
    const DamageCase& row = GetParam();
    const CodecRun decoded = decode_bytes(row.container.bytes);
    EXPECT_EQ(decoded.status, Status::damaged_input);
    EXPECT_STREQ(tovix::status_message(decoded.status), "damaged input file");
    EXPECT_EQ(decoded.output, row.restored);
    EXPECT_EQ(decoded.counts.bytes_out, row.restored.size());
}

INSTANTIATE_TEST_SUITE_P(Reliability, DamagedBody,
                         testing::Values(coded_block_without_data(), coded_block_whose_rank_value_runs_past_its_data(),
                                         coded_block_whose_events_yield_bytes_then_run_out(),
                                         coded_block_that_loses_its_marker_after_a_good_block(),
                                         coded_block_whose_marker_would_end_in_the_record_before(), raw_block_cut_short(),
                                         coded_block_cut_short(), no_tail_record(), no_record_at_all(),
                                         tail_shorter_than_its_length(), tail_length_cut()),
                         [](const testing::TestParamInfo<DamageCase>& row) { return std::string(row.param.name); });

// ---------------------------------------------------------------------------------------------
// Well-formed containers the encoder never writes, which the decoder must still take.

TEST(ReliabilityContainers, DecodesHandMadeBlocksAndIgnoresBitsAfterTheMarker) {
    Container c;
    c.header();
    c.put(0x82).put(Bits{}.put(0b11110, 5).put(0x00, 8).bytes());  // coded block: only the marker (F0 00)
    c.put(0x86);                                                   // coded block header: 6 data bytes
    c.put(Bits{}.put(0b11110, 5)      // EV_RANK8 (event_state 0x04: a fresh list)
                  .put(0x05, 8)       // value 5, which the encoder never writes: symbol_at(5)
                  .put(0b11110, 5)    // EV_RANK8 (event_state 0x44: a fresh list)
                  .put(0x00, 8)       // end-of-block marker
                  .put(0x3FFFFF, 22)  // bits after the marker carry nothing
                  .bytes());
    c.put(0x7F).put(Bytes(127, 'r'));  // raw block of the greatest length
    c.put(0x00).put(0x01).put(0x2C);   // tail record of 300 bytes, length high byte first
    c.put(Bytes(300, 't'));
    const CodecRun decoded = decode_bytes(c.bytes);
    ASSERT_EQ(decoded.status, Status::ok);
    // No byte had been restored before the value 5, so list 0 was still the identity.
    Bytes expected{0x05};
    expected.insert(expected.end(), 127, 'r');
    expected.insert(expected.end(), 300, 't');
    EXPECT_EQ(decoded.output, expected);
    EXPECT_EQ(decoded.counts.bytes_out, expected.size());
    EXPECT_EQ(decoded.counts.bytes_in, c.bytes.size());
}

// Coded blocks of known events, each written out by its rank code in its event list: every
// event restores the byte it stands for, at the model's state of the moment. The encoder puts
// inputs this short whole into the tail.
TEST(ReliabilityContainers, KnownEventsDecodeToTheirBytes) {
    struct Case {
        const char* name;
        std::uint8_t limitmode;
        Bytes events;  // the coded data, ending with the end-of-block marker
        Bytes restored;
    };
    const Case cases[] = {
        // Every event but EV_RUN9; the ranks and predictions are those of the model at limitmode 2.
        {"abracadabrab", 2,
         Bits{}
             .put(0b11110, 5).put(97, 8)    // EV_RANK8 in state 0x00 (a fresh list): 'a' at rank 97
             .put(0b11110, 5).put(98, 8)    // EV_RANK8 in state 0x04, fresh: 'b'
             .put(0b11110, 5).put(114, 8)   // EV_RANK8 in state 0x44, fresh: 'r'
             .put(0b0, 1).put(48, 8)        // EV_RANK8, now first in list 0x44: 'a' at rank 48
             .put(0b0, 1).put(99, 8)        // 'c'
             .put(0b0, 1).put(24, 8)        // 'a'
             .put(0b0, 1).put(100, 8)       // 'd'
             .put(0b11110, 5).put(12, 4)    // EV_RANK4 in state 0x44: 'a' at rank 12
             .put(0b110, 3)                 // EV_THIRD in state 0x43, fresh: 'b'
             .put(0b0, 1)                   // EV_FIRST in state 0x32, fresh: 'r'
             .put(0b0, 1)                   // EV_FIRST in state 0x20, fresh: 'a'
             .put(0b110, 3)                 // EV_SECOND in state 0x00, after EV_RANK8 and EV_FIRST: 'b'
             .put(0b11110, 5).put(0x00, 8)  // the marker: EV_RANK8 in state 0x01, fresh, value 0
             .bytes(),
         to_bytes("abracadabrab")},
        // Runs of nine first-prediction hits, then single hits; every first prediction is 0.
        {"zeros", 7,
         Bits{}
             .put(0b11111, 5)               // EV_RUN9 in state 0x00, fresh: nine zeros
             .put(0b11111, 5)               // EV_RUN9 in state 0x05, fresh
             .put(0b11111, 5)               // EV_RUN9 in state 0x55, fresh
             .put(0b0, 1)                   // EV_RUN9, now first in list 0x55
             .put(0b0, 1)                   // EV_RUN9
             .put(0b10, 2)                  // EV_FIRST in state 0x55, second in its list: one zero
             .put(0b0, 1)                   // EV_FIRST in state 0x50, fresh
             .put(0b10, 2)                  // EV_FIRST in state 0x00, below EV_RUN9
             .put(0b11111, 5).put(0x00, 8)  // the marker: EV_RANK8, last in list 0x00, value 0
             .bytes(),
         Bytes(48, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Container container;
        container.header(0, c.limitmode);
        container.put(static_cast<std::uint8_t>(0x80 + c.events.size())).put(c.events);
        container.empty_tail();
        const CodecRun decoded = decode_bytes(container.bytes);
        ASSERT_EQ(decoded.status, Status::ok) << tovix_test::status_name(decoded.status);
        EXPECT_EQ(decoded.output, c.restored);
    }
}

// ---------------------------------------------------------------------------------------------
// Headers: every check, and a file that ends inside the header.

TEST(ReliabilityContainers, RejectsEveryBadHeaderAndWritesNothing) {
    const std::vector<Bytes> headers = {
        {},                                // empty file
        {0xEA},                            // ends after the magic
        {0xEA, 0x00, 0x02, 0x00},          // ends before limitmode
        {0xEB, 0x00, 0x02, 0x00, 0x07},    // wrong magic
        {0x00, 0x00, 0x00},                // a tail record where the header belongs
        {0xEA, 0x01, 0x02, 0x00, 0x07},    // major version 1
        {0xEA, 0x00, 0x03, 0x00, 0x07},    // minor version 3
        {0xEA, 0x00, 0x02, 0x0A, 0x07},    // buffermode 10
        {0xEA, 0x00, 0x02, 0xFF, 0x07},    // buffermode 255 (not a negative number)
        {0xEA, 0x00, 0x02, 0x00, 0x0A},    // limitmode 10
        {0xEA, 0x00, 0x02, 0x00, 0x80},    // limitmode 128
    };
    for (const Bytes& header : headers) {
        Container c;
        c.put(header).empty_tail();
        if (header.size() < 5) c.bytes = header;
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        const CodecRun decoded = decode_bytes(c.bytes);
        EXPECT_EQ(decoded.status, Status::unknown_format);
        EXPECT_STREQ(tovix::status_message(decoded.status), "unknown input file format");
        EXPECT_TRUE(decoded.output.empty());
    }
}

// ---------------------------------------------------------------------------------------------
// The encoder's own containers, damaged.

// Text with a stretch of noise in the middle, so that raw blocks stand among the coded ones.
Bytes text_with_noise() {
    return tovix_test::concat(
        {tovix_test::text_bytes(20000, 71), tovix_test::random_bytes(1500, 72), tovix_test::text_bytes(15000, 73)});
}

// A cut in the header is a bad header; any other cut ends the output exactly after the last whole
// record before it. Cuts fall at every offset of the first records, and at and just after every
// record's start (its first byte, a tail's length bytes, its first data byte), in its middle and
// before its end.
TEST(ReliabilityContainers, ARealContainerCutShortKeepsTheWholeRecordsBeforeTheCut) {
    const Bytes file = text_with_noise();
    const Bytes container = tovix_test::encode_bytes(file, 0, 5).output;
    const tovix_test::RecordWalk walk = tovix_test::walk_records(container);
    ASSERT_TRUE(walk.complete);
    ASSERT_EQ(walk.end, container.size());
    ASSERT_GT(tovix_test::count_records(walk, tovix_test::RecordType::raw), 2u);
    ASSERT_GT(tovix_test::count_records(walk, tovix_test::RecordType::coded), 50u);
    std::vector<std::size_t> starts;
    for (const tovix_test::RecordSpan& r : walk.records) starts.push_back(r.offset);
    starts.push_back(walk.end);

    // covered[k]: how many input bytes the first k records restore, found by decoding them with an
    // empty tail after them.
    std::vector<std::size_t> covered;
    for (std::size_t k = 0; k + 1 < starts.size(); ++k) {
        Container prefix;
        prefix.put(Bytes(container.begin(), container.begin() + static_cast<std::ptrdiff_t>(starts[k])));
        prefix.empty_tail();
        const CodecRun decoded = decode_bytes(prefix.bytes);
        ASSERT_EQ(decoded.status, Status::ok);
        ASSERT_TRUE(tovix_test::is_prefix(decoded.output, file));
        covered.push_back(decoded.output.size());
    }

    std::vector<std::size_t> cuts;
    for (std::size_t cut = 0; cut < 400; ++cut) cuts.push_back(cut);
    for (std::size_t k = 0; k + 1 < starts.size(); ++k) {
        for (std::size_t offset : {0, 1, 2, 3}) cuts.push_back(starts[k] + offset);
        cuts.push_back((starts[k] + starts[k + 1]) / 2);
        cuts.push_back(starts[k + 1] - 1);
    }
    for (const std::size_t cut : cuts) {
        if (cut >= container.size()) continue;
        SCOPED_TRACE(testing::Message() << "cut at " << cut << " of " << container.size());
        const CodecRun decoded = decode_bytes(Bytes(container.begin(), container.begin() + static_cast<std::ptrdiff_t>(cut)));
        if (cut < 5) {
            ASSERT_EQ(decoded.status, Status::unknown_format);
            ASSERT_TRUE(decoded.output.empty());
            continue;
        }
        std::size_t whole_records = 0;
        while (starts[whole_records + 1] <= cut) ++whole_records;
        ASSERT_EQ(decoded.status, Status::damaged_input) << tovix_test::status_name(decoded.status);
        ASSERT_EQ(decoded.output.size(), covered[whole_records]);
        ASSERT_EQ(decoded.counts.bytes_out, covered[whole_records]);
        ASSERT_TRUE(tovix_test::is_prefix(decoded.output, file));
    }
    const CodecRun whole = decode_bytes(container);
    ASSERT_EQ(whole.status, Status::ok);
    EXPECT_TRUE(whole.output == file);
}

// Single flipped bits and bytes anywhere: the decoder may restore wrong bytes (the format has no
// check), but it ends with success, damage or a bad header, and never reads or writes astray.
TEST(ReliabilityContainers, FlippedBitsAndBytesEndInAnOrderlyWay) {
    const Bytes input = tovix_test::concat(
        {tovix_test::text_bytes(9000, 81), tovix_test::random_bytes(500, 82), tovix_test::mixed_bytes(9000, 83)});
    const Bytes container = tovix_test::encode_bytes(input).output;
    tovix_test::Rng rng(84);
    std::size_t damaged = 0;
    for (int round = 0; round < 260; ++round) {
        Bytes copy = container;
        const std::size_t at = round < 40 ? static_cast<std::size_t>(round) : rng.below(static_cast<std::uint32_t>(copy.size()));
        const std::uint8_t flip = round % 3 == 2 ? 0xFF : static_cast<std::uint8_t>(1u << rng.below(8));
        copy[at] ^= flip;
        SCOPED_TRACE(testing::Message() << "byte " << at << " ^ " << int{flip});
        const CodecRun decoded = decode_bytes(copy);
        const Status s = decoded.status;
        ASSERT_TRUE(s == Status::ok || s == Status::damaged_input || s == Status::unknown_format)
            << tovix_test::status_name(s);
        ASSERT_EQ(decoded.counts.bytes_out, decoded.output.size());
        if (at < 3) {
            ASSERT_EQ(s, Status::unknown_format);
        }
        if (s == Status::unknown_format) {
            ASSERT_TRUE(decoded.output.empty());
        }
        damaged += s == Status::damaged_input;
    }
    EXPECT_GT(damaged, 10u);
}

// ---------------------------------------------------------------------------------------------
// Through the binary: the line printed, the status, and the output file's bytes. (A file that is
// no container at all is a row of the command-line table.)

TEST(ReliabilityContainers, TheBinaryKeepsTheRestoredPrefixOfADamagedContainerAndIgnoresBytesAfterTheTail) {
    Container trailing;
    trailing.header();
    trailing.put(0x00).put(0x00).put(0x03).put("abc");  // tail record of 3 bytes
    const std::size_t container_size = trailing.bytes.size();
    trailing.put(0xEA).put(0x80).put(0x05);             // trailing bytes, never read
    struct Row {
        DamageCase damage;
        std::string line;  // after the banner: the message, or the report's first line
        int status;
    };
    const Row rows[] = {
        {no_tail_record(), "damaged input file", 1},
        {coded_block_whose_events_yield_bytes_then_run_out(), "damaged input file", 1},
        {tail_shorter_than_its_length(), "damaged input file", 1},
        {{"BytesAfterTheTail", trailing, to_bytes("abc")}, std::to_string(container_size) + " Bytes decoded to 3 Bytes", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.damage.name);
        tovix_test::ScratchDir dir;
        tovix_test::write_file(dir / "in.tvx", row.damage.container.bytes);
        const tovix_test::RunResult run = tovix_test::run_tovix({"-d", "in.tvx", "out"}, dir.path());
        EXPECT_EQ(run.status, row.status);
        if (row.status == 0) {
            EXPECT_EQ(run.out.rfind(BANNER + row.line + "\n", 0), 0u) << run.out;
        } else {
            EXPECT_EQ(run.out, BANNER + row.line + "\n");
        }
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(tovix_test::read_file(dir / "out"), row.damage.restored);
        EXPECT_EQ(tovix_test::read_file(dir / "in.tvx"), row.damage.container.bytes);
    }
}

}  // namespace
