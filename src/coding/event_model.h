// event_model - codes each event as its rank in an adaptive list of the six events.
//
// One list per event_state, the pair of the two latest events (high nibble the older). Each list
// is kept ordered by count, highest first; an event that is coded moves up past every neighbour
// whose count is now smaller and stops below the first whose count is equal or greater, so among
// equal counts the event that got there first stays higher. Counts only return to 0 at reset.
//
// Rank k is written as k one-bits and a zero-bit, except rank 5: five one-bits and no zero-bit.
#pragma once

#include <array>
#include <cstdint>

#include "coding/bit_reader.h"
#include "coding/bit_writer.h"
#include "coding/events.h"

namespace tovix {

struct EventSlot {
    std::uint8_t event;
    std::uint32_t count;
};

struct RankCode {
    std::uint32_t bits;
    std::int32_t width;
};

constexpr RankCode rank_code(std::uint32_t rank) {
    if (rank >= EVENT_COUNT - 1) return {0x1F, 5};
    return {((1u << rank) - 1) << 1, static_cast<std::int32_t>(rank) + 1};
}

static_assert(rank_code(0).bits == 0b0 && rank_code(0).width == 1);
static_assert(rank_code(3).bits == 0b1110 && rank_code(3).width == 4);
static_assert(rank_code(4).bits == 0b11110 && rank_code(4).width == 5);
static_assert(rank_code(5).bits == 0b11111 && rank_code(5).width == 5);

struct EventModel {
    std::array<std::array<EventSlot, EVENT_COUNT>, 256> lists;
    std::uint8_t event_state = 0;

    EventModel() { reset(); }

    void reset();
    void encode_event(Event event, BitWriter& writer);
    Event decode_event(BitReader& reader);

private:
    void count_at(std::array<EventSlot, EVENT_COUNT>& list, std::uint32_t rank);
};

}  // namespace tovix
