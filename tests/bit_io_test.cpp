// Tests of the bit writer and the bit reader: most significant bit first, the 64-bit capacity,
// the final flush, and a reader that loads a byte only when it needs one and never reads past
// the block's data.
#include "coding/bit_reader.h"
#include "coding/bit_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "codec_test_support.h"

namespace tovix {
namespace {

using tovix_test::Rng;

std::vector<std::uint8_t> flush(BitWriter& writer) {
    std::vector<std::uint8_t> bytes;
    writer.flush_final([&](std::uint8_t byte) { bytes.push_back(byte); });
    return bytes;
}

TEST(BitWriter, PacksMostSignificantBitFirst) {
    BitWriter writer;
    writer.put_bits(0b1110, 4);  // rank code 3
    writer.put_bits(5, 4);       // a 4-bit value
    writer.put_bits(0, 1);       // rank code 0
    EXPECT_EQ(writer.pending_bits(), 9);
    EXPECT_EQ(writer.take_byte(), 0xE5);
    EXPECT_EQ(writer.pending_bits(), 1);
    EXPECT_EQ(writer.accumulator, 0u);
}

TEST(BitWriter, HoldsSixtyFourBits) {
    BitWriter writer;
    const std::uint8_t bytes[8] = {0xFF, 0x01, 0x80, 0x7E, 0xA5, 0x5A, 0xC3, 0x3C};
    for (std::uint8_t b : bytes) writer.put_bits(b, 8);
    EXPECT_EQ(writer.pending_bits(), 64);
    for (std::uint8_t b : bytes) EXPECT_EQ(writer.take_byte(), b);
    EXPECT_EQ(writer.pending_bits(), 0);
    EXPECT_EQ(writer.accumulator, 0u);
}

TEST(BitWriter, FlushFinalHandsOutEveryPendingBit) {
    struct Case {
        std::vector<std::pair<std::uint32_t, std::int32_t>> puts;
        std::vector<std::uint8_t> bytes;
    };
    const Case cases[] = {
        {{}, {}},
        {{{0xAB, 8}, {0xCD, 8}}, {0xAB, 0xCD}},
        {{{0, 7}}, {0x00}},
        {{{0xAB, 8}, {0b10101, 5}}, {0xAB, 0b10101000}},
        {{{1, 1}}, {0x80}},
    };
    for (const Case& c : cases) {
        BitWriter writer;
        for (auto [value, width] : c.puts) writer.put_bits(value, width);
        EXPECT_EQ(flush(writer), c.bytes);
        EXPECT_EQ(writer.pending_bits(), 0);
        EXPECT_EQ(writer.accumulator, 0u);
    }
}

TEST(BitReader, ReadsBitsAndValuesLoadingOnlyWhenNeeded) {
    const std::uint8_t data[] = {0xE5, 0x00};
    BitReader reader;
    reader.reset(data, 2);
    EXPECT_EQ(reader.get_bit(), 1u);
    EXPECT_EQ(reader.position, 1u);
    EXPECT_EQ(reader.get_bit(), 1u);
    EXPECT_EQ(reader.get_bit(), 1u);
    EXPECT_EQ(reader.get_bit(), 0u);
    EXPECT_EQ(reader.get_bits(4), 5u);
    EXPECT_EQ(reader.position, 1u) << "the second byte is loaded only when a bit of it is needed";
    EXPECT_EQ(reader.bit_count, 0);
    EXPECT_EQ(reader.get_bit(), 0u);
    EXPECT_EQ(reader.position, 2u);
    EXPECT_FALSE(reader.overrun);
}

TEST(BitReader, GetBitsWithExactlyTheBitsItNeeds) {
    const std::uint8_t data[] = {0xA7, 0x5C};
    BitReader reader;
    reader.reset(data, 2);
    EXPECT_EQ(reader.get_bits(8), 0xA7u);
    EXPECT_EQ(reader.bit_count, 0);
    EXPECT_EQ(reader.accumulator, 0u);
    EXPECT_EQ(reader.position, 1u);

    // Seven bits pending: an 8-bit value takes one more byte and spans both.
    reader.reset(data, 2);
    EXPECT_EQ(reader.get_bit(), 1u);
    EXPECT_EQ(reader.get_bits(8), 0x4Eu);  // 0100111 from 0xA7, 0 from 0x5C
    EXPECT_EQ(reader.bit_count, 7);
    EXPECT_EQ(reader.get_bits(4), 0xBu);
    EXPECT_EQ(reader.get_bits(4), 0x8u);  // 100 left of 0x5C, then one bit past the end
    EXPECT_TRUE(reader.overrun);
}

TEST(BitReader, NeverReadsPastTheData) {
    const std::uint8_t data[] = {0xFF, 0x12};
    BitReader reader;
    reader.reset(data, 1);  // the second byte is not part of the block
    EXPECT_EQ(reader.get_bits(8), 0xFFu);
    EXPECT_FALSE(reader.overrun);
    EXPECT_EQ(reader.get_bit(), 0u);
    EXPECT_TRUE(reader.overrun);
    EXPECT_EQ(reader.position, 1u);

    reader.reset(data, 0);
    EXPECT_EQ(reader.get_bits(4), 0u);
    EXPECT_TRUE(reader.overrun);
    reader.reset(data, 2);
    EXPECT_FALSE(reader.overrun) << "reset starts over";
}

// Random codes through the writer (bytes taken out as the encoder does) and back through the
// reader: the same values, and the reader ends on the last written byte.
TEST(BitIo, ReaderGivesBackWhatTheWriterPacked) {
    Rng rng(7);
    for (int round = 0; round < 50; ++round) {
        struct Put {
            std::uint32_t value;
            std::int32_t width;
        };
        std::vector<Put> puts;
        std::vector<std::uint8_t> bytes;
        BitWriter writer;
        const int count = 1 + static_cast<int>(rng.below(300));
        for (int i = 0; i < count; ++i) {
            const auto width = static_cast<std::int32_t>(1 + rng.below(8));
            const auto value = static_cast<std::uint32_t>(rng.next()) & ((1u << width) - 1);
            if (writer.pending_bits() + width > 64 || rng.chance(0.3))
                while (writer.pending_bits() >= 8) bytes.push_back(writer.take_byte());
            writer.put_bits(value, width);
            puts.push_back({value, width});
        }
        std::int64_t total_bits = 0;
        for (const Put& p : puts) total_bits += p.width;
        for (std::uint8_t b : flush(writer)) bytes.push_back(b);
        ASSERT_EQ(static_cast<std::int64_t>(bytes.size()), (total_bits + 7) / 8);

        BitReader reader;
        reader.reset(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        for (const Put& p : puts) {
            std::uint32_t value = 0;
            if (p.width == 4 || p.width == 8) {
                value = reader.get_bits(p.width);
            } else {
                for (std::int32_t i = 0; i < p.width; ++i) value = value << 1 | reader.get_bit();
            }
            ASSERT_EQ(value, p.value);
        }
        EXPECT_FALSE(reader.overrun);
        EXPECT_EQ(reader.position, bytes.size());
        EXPECT_EQ(reader.bit_count, static_cast<std::int32_t>(bytes.size() * 8 - total_bits));
    }
}

}  // namespace
}  // namespace tovix
