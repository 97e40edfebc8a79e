// events - what is stored for a byte: how it relates to the context model's predictions.
#pragma once

#include <cstdint>

namespace tovix {

enum Event : std::uint8_t {
    EV_FIRST = 0,   // the first prediction
    EV_SECOND = 1,  // the second prediction
    EV_THIRD = 2,   // the third prediction
    EV_RANK4 = 3,   // followed by a 4-bit rank 0..15 in the current rank list
    EV_RANK8 = 4,   // followed by an 8-bit rank 16..255; the value 0 marks the end of a coded block
    EV_RUN9 = 5,    // nine bytes, each the first prediction of its own moment
};

inline constexpr std::uint32_t EVENT_COUNT = 6;
inline constexpr std::uint32_t HITS_PER_RUN_EVENT = 9;
inline constexpr std::int32_t RANK4_BITS = 4;
inline constexpr std::int32_t RANK8_BITS = 8;
inline constexpr std::uint32_t END_OF_BLOCK_VALUE = 0;

}  // namespace tovix
