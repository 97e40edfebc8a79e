// Tests of block assembly, driving the container writer, the bit writer and the event model
// directly: where a block closes, raw or coded, the end-of-block marker and its effect on the
// event model, the two bytes taken out early when too many bits are pending, and the tail.
#include "container/container_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "codec_test_support.h"
#include "io/byte_streams.h"
#include "container/record_writer.h"

namespace tovix {
namespace {

using tovix_test::Bytes;
using tovix_test::Rng;

Bytes pack(const std::vector<bool>& bits) {
    Bytes bytes((bits.size() + 7) / 8, 0);
    for (std::size_t i = 0; i < bits.size(); ++i)
        if (bits[i]) bytes[i / 8] |= static_cast<std::uint8_t>(0x80 >> (i % 8));
    return bytes;
}

// A record: its header byte, then its data.
Bytes record_of(std::uint8_t header, const Bytes& data) {
    Bytes record(1 + data.size());
    record[0] = header;
    std::copy(data.begin(), data.end(), record.begin() + 1);
    return record;
}

// A container writer over memory, with every bit it was given kept aside.
struct Assembly {
    ByteSink sink;
    RecordWriter records{sink};
    BitWriter bits;
    EventModel events;
    ContainerWriter container{records, bits, events};
    std::vector<bool> stream;  // the bits put since the current block began
    Rng rng{5};

    void put(std::uint32_t value, std::int32_t width) {
        bits.put_bits(value, width);
        for (std::int32_t i = width - 1; i >= 0; --i) stream.push_back((value >> i & 1) != 0);
    }
    void put_random(std::int32_t count) {
        while (count > 0) {
            const std::int32_t width = count < 8 ? count : 8;
            put(static_cast<std::uint32_t>(rng.next()) & ((1u << width) - 1), width);
            count -= width;
        }
    }
    // An event through the event model, its code kept aside like the other bits.
    void code(Event event) {
        const std::int32_t before = bits.pending_bits();
        events.encode_event(event, bits);
        const std::int32_t width = bits.pending_bits() - before;
        for (std::int32_t i = width - 1; i >= 0; --i) stream.push_back((bits.accumulator >> i & 1) != 0);
    }
    void append(std::uint32_t count) {
        for (std::uint32_t i = 0; i < count; ++i) container.append_input(static_cast<std::uint8_t>(rng.next()));
    }
    // 116 coded bytes, then 7 bits: one more whole byte closes the block.
    void fill_to_the_brink() {
        const std::uint64_t written_before = records.bytes_out;
        for (std::uint32_t i = 0; i < BLOCK_CLOSE_LENGTH - 1; ++i) {
            put_random(8);
            container.emit_coded_bytes();
        }
        put_random(7);
        container.emit_coded_bytes();
        ASSERT_EQ(container.coded_count, BLOCK_CLOSE_LENGTH - 1);
        ASSERT_EQ(records.bytes_out, written_before);
    }
    Bytes written() { return tovix_test::take_all(sink); }
};

// The block's input bytes as the raw record must hold them.
Bytes raw_record_of(const ContainerWriter& container) {
    const Bytes bytes(container.raw_block.begin() + 1, container.raw_block.begin() + 1 + container.raw_count);
    return record_of(static_cast<std::uint8_t>(container.raw_count), bytes);
}

TEST(BlockAssembly, AtMost127InputBytesCloseAsARawBlockAndResetTheEventModel) {
    for (const std::uint32_t inputs : {1u, 72u, 127u}) {
        auto a = std::make_unique<Assembly>();
        BitWriter scratch;
        for (Event e : {EV_RANK8, EV_RANK4, EV_THIRD}) a->events.encode_event(e, scratch);
        a->append(inputs);
        a->fill_to_the_brink();
        const Bytes expected = raw_record_of(a->container);
        a->put_random(13);
        a->container.emit_coded_bytes();
        EXPECT_EQ(a->records.bytes_out, inputs + 1);
        EXPECT_EQ(a->bits.pending_bits(), 0) << "the block's pending bits are dropped";
        EXPECT_EQ(a->bits.accumulator, 0u);
        EXPECT_EQ(a->container.raw_count, 0u);
        EXPECT_EQ(a->container.coded_count, 0u);
        EXPECT_TRUE(tovix_test::same_event_model(a->events, EventModel{})) << "event model fresh after a raw block";

        // The next block starts from the fresh model: its marker costs 11110 in list 0.
        a->stream.clear();
        a->append(RAW_BLOCK_MAX + 1);
        a->fill_to_the_brink();
        a->put_random(8);
        std::vector<bool> bits = a->stream;
        for (char c : std::string("1111000000000")) bits.push_back(c == '1');
        const Bytes data = pack(bits);
        const Bytes coded = record_of(static_cast<std::uint8_t>(0x80 + data.size()), data);
        a->container.emit_coded_bytes();
        EXPECT_EQ(a->written(), tovix_test::concat({expected, coded}));
    }
}

// Every number of bits pending at the close (0..52) with marker codes of 1 and 5 bits: the data
// is the bit string, then the marker's rank code and the value 0, padded with 0 bits; more than
// 51 pending bits must not overflow the accumulator.
TEST(BlockAssembly, CodedBlockEndsWithTheMarker) {
    for (const std::uint32_t marker_rank : {0u, 4u, 5u}) {
        for (std::int32_t pending = 0; pending <= 52; ++pending) {
            SCOPED_TRACE(testing::Message() << "marker rank " << marker_rank << ", " << pending << " bits pending");
            auto a = std::make_unique<Assembly>();
            std::swap(a->events.lists[0][EV_RANK8], a->events.lists[0][marker_rank]);
            const std::uint32_t inputs = RAW_BLOCK_MAX + 1 + static_cast<std::uint32_t>(pending) * 100;
            a->append(inputs);
            a->fill_to_the_brink();
            // One bit completes the 117th byte; the oldest pending bit is a 1, which an overflow
            // would lose.
            a->put(pending > 0 ? 0b11 : 1, pending > 0 ? 2 : 1);
            a->put_random(pending - 1);

            EventModel expected_events = a->events;
            BitWriter scratch;
            expected_events.encode_event(EV_RANK8, scratch);
            std::vector<bool> bits = a->stream;
            const RankCode code = rank_code(marker_rank);
            for (std::int32_t i = code.width - 1; i >= 0; --i) bits.push_back((code.bits >> i & 1) != 0);
            bits.insert(bits.end(), 8, false);
            const Bytes data = pack(bits);
            const Bytes expected = record_of(static_cast<std::uint8_t>(0x80 + data.size()), data);

            a->container.emit_coded_bytes();
            EXPECT_TRUE(tovix_test::same_event_model(a->events, expected_events)) << "the marker counts like an EV_RANK8";
            EXPECT_EQ(a->bits.pending_bits(), 0);
            EXPECT_EQ(a->bits.accumulator, 0u);
            EXPECT_EQ(a->container.raw_count, 0u);
            EXPECT_EQ(a->container.coded_count, 0u);
            const Bytes file = a->written();
            EXPECT_EQ(file, expected);
            ASSERT_FALSE(file.empty());
            EXPECT_GE(file[0], 0xF7);
            EXPECT_LE(file[0], 0xFE);
            if (bits.size() % 8 != 0) {
                EXPECT_EQ(file.back(), 0x00);
            }
            EXPECT_EQ(a->records.bytes_out, file.size());
        }
    }
}

// The history that leaves the most bits at a close: 7 bits left, eight EV_FIRST with 5-bit codes
// and an EV_RANK8 with a 5-bit code and its value; then a 5-bit marker. 126 data bytes.
TEST(BlockAssembly, LongestCloseTakesTwoBytesOutFirst) {
    auto a = std::make_unique<Assembly>();
    auto& list = a->events.lists[0];
    list = {{{EV_SECOND, 10}, {EV_THIRD, 10}, {EV_RANK4, 10}, {EV_RUN9, 10}, {EV_RANK8, 10}, {EV_FIRST, 0}}};
    a->append(5000);
    a->fill_to_the_brink();
    for (int i = 0; i < 8; ++i) a->code(EV_FIRST);
    a->code(EV_RANK8);
    a->put(200, 8);
    ASSERT_EQ(a->bits.pending_bits(), 60);
    ASSERT_EQ(a->events.event_state, 0x04);

    std::vector<bool> bits = a->stream;
    for (char c : std::string("1111000000000")) bits.push_back(c == '1');
    ASSERT_EQ(bits.size(), 1001u);
    const Bytes expected = record_of(0xFE, pack(bits));

    a->container.emit_coded_bytes();
    EXPECT_EQ(a->events.event_state, 0x44);
    EXPECT_EQ(a->written(), expected);
}

TEST(BlockAssembly, TailCarriesTheUnfinishedBlockAndDropsItsBits) {
    for (const std::uint32_t inputs : {0u, 3u, 300u, MAX_BLOCK_INPUT - 1}) {
        auto a = std::make_unique<Assembly>();
        a->append(inputs);
        a->put_random(45);
        a->container.emit_coded_bytes();
        const Bytes raw = raw_record_of(a->container);
        const Bytes expected = tovix_test::concat(
            {{0x00, static_cast<std::uint8_t>(inputs >> 8), static_cast<std::uint8_t>(inputs)}, Bytes(raw.begin() + 1, raw.end())});
        a->container.write_tail();
        EXPECT_EQ(a->bits.pending_bits(), 0);
        EXPECT_EQ(a->records.bytes_out, inputs + 3);
        EXPECT_EQ(a->written(), expected);
    }
}

}  // namespace
}  // namespace tovix
