// Tests of the event model: rank codes, the list update and its order among equal counts,
// event_state, the decoder's side reading exactly the bits of each code and keeping the same
// lists as the encoder's side, and a reset that leaves nothing of the history behind.
#include "coding/event_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "codec_test_support.h"

namespace tovix {
namespace {

using tovix_test::Rng;

// The bits one encode_event call wrote, as a string of 0 and 1.
std::string coded_bits(EventModel& model, Event event) {
    BitWriter writer;
    model.encode_event(event, writer);
    std::string bits;
    for (std::int32_t i = writer.pending_bits() - 1; i >= 0; --i) bits += (writer.accumulator >> i & 1) ? '1' : '0';
    return bits;
}

std::vector<std::uint8_t> order_of(const EventModel& model, std::uint8_t state) {
    std::vector<std::uint8_t> order;
    for (const EventSlot& slot : model.lists[state]) order.push_back(slot.event);
    return order;
}

std::vector<std::uint32_t> counts_of(const EventModel& model, std::uint8_t state) {
    std::vector<std::uint32_t> counts;
    for (const EventSlot& slot : model.lists[state]) counts.push_back(slot.count);
    return counts;
}

TEST(EventModel, FreshRankCodes) {
    const char* const expected[EVENT_COUNT] = {"0", "10", "110", "1110", "11110", "11111"};
    for (std::uint32_t e = 0; e < EVENT_COUNT; ++e) {
        EventModel model;
        EXPECT_EQ(coded_bits(model, static_cast<Event>(e)), expected[e]) << "event " << e;
        EXPECT_EQ(model.event_state, e) << "after the first event the state is that event";
    }
}

TEST(EventModel, CodedEventMovesToTheTopOfItsFreshList) {
    EventModel model;
    EXPECT_EQ(coded_bits(model, EV_RANK8), "11110");
    EXPECT_EQ(order_of(model, 0), (std::vector<std::uint8_t>{EV_RANK8, EV_FIRST, EV_SECOND, EV_THIRD, EV_RANK4, EV_RUN9}));
    EXPECT_EQ(counts_of(model, 0), (std::vector<std::uint32_t>{1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(model.event_state, 0x04);
    // Two EV_FIRST bring the state back to 0 (they are counted in the lists 0x04 and 0x40).
    EXPECT_EQ(coded_bits(model, EV_FIRST), "0");
    EXPECT_EQ(coded_bits(model, EV_FIRST), "0");
    EXPECT_EQ(model.event_state, 0x00);
    EXPECT_EQ(coded_bits(model, EV_RANK8), "0");
}

TEST(EventModel, MovesUpOnlyPastSmallerCounts) {
    for (const bool decoding : {false, true}) {
        EventModel model;
        model.lists[0][0].count = 2;  // EV_FIRST
        model.lists[0][1].count = 1;  // EV_SECOND
        model.lists[0][2].count = 1;  // EV_THIRD
        if (decoding) {
            const std::uint8_t code[] = {0b11000000};
            BitReader reader;
            reader.reset(code, 1);
            EXPECT_EQ(model.decode_event(reader), EV_THIRD);
        } else {
            EXPECT_EQ(coded_bits(model, EV_THIRD), "110");
        }
        EXPECT_EQ(order_of(model, 0), (std::vector<std::uint8_t>{EV_FIRST, EV_THIRD, EV_SECOND, EV_RANK4, EV_RANK8, EV_RUN9}))
            << (decoding ? "decoding" : "encoding");
        EXPECT_EQ(counts_of(model, 0), (std::vector<std::uint32_t>{2, 2, 1, 0, 0, 0}));
        EXPECT_EQ(model.event_state, EV_THIRD);
    }
}

TEST(EventModel, StateHoldsTheLastTwoEvents) {
    EventModel model;
    coded_bits(model, EV_RUN9);
    coded_bits(model, EV_SECOND);
    EXPECT_EQ(model.event_state, 0x51);
    coded_bits(model, EV_RANK4);
    EXPECT_EQ(model.event_state, 0x13);
}

TEST(EventModel, StretchOfRuns) {
    EventModel model;
    EXPECT_EQ(coded_bits(model, EV_RUN9), "11111");
    EXPECT_EQ(model.event_state, 0x05);
    EXPECT_EQ(coded_bits(model, EV_RUN9), "11111");
    EXPECT_EQ(model.event_state, 0x55);
    EXPECT_EQ(coded_bits(model, EV_RUN9), "11111");
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(coded_bits(model, EV_RUN9), "0");
        EXPECT_EQ(model.event_state, 0x55);
    }
    EXPECT_EQ(model.lists[0x55][0].count, 21u);
}

// For each rank k of a fresh list, the code of k followed by one-bits: the decoder reads k + 1
// bits for k < 5 and exactly 5 for k = 5.
TEST(EventModel, DecoderReadsExactlyTheCode) {
    for (std::uint32_t k = 0; k < EVENT_COUNT; ++k) {
        const RankCode code = rank_code(k);
        const auto value = static_cast<std::uint32_t>(code.bits << (16 - code.width) | ((1u << (16 - code.width)) - 1));
        const std::uint8_t data[] = {static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
        BitReader reader;
        reader.reset(data, 2);
        EventModel model;
        EXPECT_EQ(model.decode_event(reader), static_cast<Event>(k));
        const std::int32_t consumed = static_cast<std::int32_t>(reader.position) * 8 - reader.bit_count;
        EXPECT_EQ(consumed, k < 5 ? static_cast<std::int32_t>(k) + 1 : 5) << "rank " << k;
        EXPECT_EQ(model.event_state, k);
    }
}

// Random event sequences: the decoder gets back every event and ends with the same model; every
// list stays ordered by count, ties in the order the count was reached, uncoded events below in
// their initial order.
TEST(EventModel, DecoderFollowsTheEncoderAndListsStayOrdered) {
    Rng rng(11);
    for (int round = 0; round < 20; ++round) {
        EventModel encoder;
        BitWriter writer;
        std::vector<std::uint8_t> bytes;
        std::vector<Event> events;
        // Per state and event: count, and the step at which that count was reached.
        std::array<std::array<std::uint32_t, EVENT_COUNT>, 256> count{};
        std::array<std::array<std::uint64_t, EVENT_COUNT>, 256> reached{};
        const int n = 200 + static_cast<int>(rng.below(2000));
        for (int i = 0; i < n; ++i) {
            // Skewed, so that lists reorder and ties occur.
            const std::uint32_t r = rng.below(100);
            const auto e = static_cast<Event>(r < 45 ? 0 : r < 60 ? 5 : r < 72 ? 1 : r < 82 ? 4 : r < 92 ? 3 : 2);
            const std::uint8_t state = encoder.event_state;
            encoder.encode_event(e, writer);
            count[state][e] += 1;
            reached[state][e] = static_cast<std::uint64_t>(i);
            events.push_back(e);
            while (writer.pending_bits() >= 8) bytes.push_back(writer.take_byte());
        }
        writer.flush_final([&](std::uint8_t b) { bytes.push_back(b); });

        BitReader reader;
        reader.reset(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        EventModel decoder;
        for (int i = 0; i < n; ++i) ASSERT_EQ(decoder.decode_event(reader), events[static_cast<std::size_t>(i)]) << i;
        EXPECT_FALSE(reader.overrun);
        EXPECT_TRUE(tovix_test::same_event_model(encoder, decoder));

        for (std::uint32_t s = 0; s < 256; ++s) {
            std::vector<std::uint8_t> expected{0, 1, 2, 3, 4, 5};
            std::stable_sort(expected.begin(), expected.end(), [&](std::uint8_t a, std::uint8_t b) {
                if (count[s][a] != count[s][b]) return count[s][a] > count[s][b];
                if (count[s][a] == 0) return false;
                return reached[s][a] < reached[s][b];
            });
            ASSERT_EQ(order_of(encoder, static_cast<std::uint8_t>(s)), expected) << "state " << s;
            for (std::uint32_t k = 0; k < EVENT_COUNT; ++k) ASSERT_EQ(encoder.lists[s][k].count, count[s][expected[k]]);
        }
    }
}

// The bits of a sequence of events, as the encoder takes them out of the writer.
std::vector<std::uint8_t> code_all(EventModel& model, const std::vector<Event>& events) {
    BitWriter writer;
    std::vector<std::uint8_t> bytes;
    for (const Event e : events) {
        model.encode_event(e, writer);
        while (writer.pending_bits() >= 8) bytes.push_back(writer.take_byte());
    }
    writer.flush_final([&](std::uint8_t b) { bytes.push_back(b); });
    return bytes;
}

std::vector<Event> random_events(std::uint64_t seed, int count) {
    Rng rng(seed);
    std::vector<Event> events;
    for (int i = 0; i < count; ++i) events.push_back(static_cast<Event>(rng.below(EVENT_COUNT)));
    return events;
}

// A model that has coded a long history and is then reset codes any sequence with exactly the
// bits a fresh model gives it: the history leaves nothing behind in any list it went through.
TEST(EventModel, AResetModelCodesLikeAFreshOne) {
    EventModel used;
    code_all(used, random_events(3, 5000));
    used.reset();
    EventModel fresh;
    const std::vector<Event> sequence = random_events(4, 5000);
    EXPECT_EQ(code_all(used, sequence), code_all(fresh, sequence));
}

}  // namespace
}  // namespace tovix
