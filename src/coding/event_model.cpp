/*
 * Turns events into bits and back through lists that adapt the same way on both sides. Encoder and
 * decoder each find the rank in the current list, then update that list through count_at and shift
 * the event into the state, so they stay in step only if both start from reset and see the same
 * events.
 */
#include "coding/event_model.h"

#include <utility>

namespace tovix {

void EventModel::reset() {
    for (auto& list : lists)
        for (std::uint32_t rank = 0; rank < EVENT_COUNT; ++rank)
            list[rank] = EventSlot{static_cast<std::uint8_t>(rank), 0};
    event_state = 0;
}

void EventModel::count_at(std::array<EventSlot, EVENT_COUNT>& list, std::uint32_t rank) {
    list[rank].count += 1;
    while (rank > 0 && list[rank].count > list[rank - 1].count) {
        std::swap(list[rank], list[rank - 1]);
        rank -= 1;
    }
}

void EventModel::encode_event(Event event, BitWriter& writer) {
    auto& list = lists[event_state];
    std::uint32_t rank = 0;
    while (list[rank].event != event) rank += 1;
    const RankCode code = rank_code(rank);
    writer.put_bits(code.bits, code.width);
    count_at(list, rank);
    // The cast drops the older event: state 0x12 followed by event 3 gives 0x23.
    event_state = static_cast<std::uint8_t>((event_state << 4) | event);
}

Event EventModel::decode_event(BitReader& reader) {
    auto& list = lists[event_state];
    std::uint32_t rank = 0;
    while (rank < EVENT_COUNT - 1 && reader.get_bit() != 0) rank += 1;
    const auto event = static_cast<Event>(list[rank].event);
    count_at(list, rank);
    event_state = static_cast<std::uint8_t>((event_state << 4) | event);
    return event;
}

}  // namespace tovix
