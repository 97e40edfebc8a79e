// format - the numbers of the container format, each defined once, with the bounds that follow
// from them worked out here rather than restated.
//
//   header   0xEA, version major, version minor, buffermode, limitmode
//   0x00, L high byte, L low byte, L bytes    tail record (exactly one, last)
//   0x01..0x7F, that many bytes               raw block
//   0x80 + n, n bytes of coded data           coded block
#pragma once

#include <cstdint>

#include "coding/event_model.h"
#include "coding/events.h"
#include "tovix/tovix.h"  // FORMAT_VERSION_MAJOR, FORMAT_VERSION_MINOR

namespace tovix {

// The header.
inline constexpr std::uint32_t HEADER_SIZE = 5;
inline constexpr std::uint8_t HEADER_MAGIC = 0xEA;
inline constexpr std::uint8_t MAX_MODE = 9;

// Records, told apart by their first byte.
inline constexpr std::uint8_t TAIL_RECORD = 0x00;
inline constexpr std::uint8_t CODED_BLOCK_FLAG = 0x80;
inline constexpr std::uint8_t RECORD_LENGTH_MASK = CODED_BLOCK_FLAG - 1;  // a block's length byte
inline constexpr std::uint32_t RAW_BLOCK_MAX = RECORD_LENGTH_MASK;       // 127
inline constexpr std::uint32_t MAX_TAIL_LENGTH = 0xFFFF;                 // a 16-bit length

// A block ends when its 117th coded data byte is produced.
inline constexpr std::uint32_t BLOCK_CLOSE_LENGTH = 117;

// Bits of the coder: the 64-bit accumulator, the longest rank code, the end-of-block marker (a
// rank code and an 8-bit value), and what can be pending once an input byte's codes are in (seven
// left over, eight pending first-prediction hits, the byte's own event).
inline constexpr std::int32_t ACCUMULATOR_BITS = 64;
inline constexpr std::int32_t MAX_RANK_CODE_BITS = rank_code(EVENT_COUNT - 1).width;
inline constexpr std::int32_t MARKER_BITS = MAX_RANK_CODE_BITS + RANK8_BITS;
inline constexpr std::int32_t MAX_PENDING_AFTER_BYTE =
    7 + static_cast<std::int32_t>(HITS_PER_RUN_EVENT - 1) * MAX_RANK_CODE_BITS + MARKER_BITS;
// At a close the byte that made the 117th has been taken out of what one input byte left pending.
inline constexpr std::int32_t MAX_PENDING_AT_CLOSE = MAX_PENDING_AFTER_BYTE - 8;

// With more pending bits than this at a close, two bytes leave before the marker goes in, so the
// accumulator cannot overflow.
inline constexpr std::int32_t PREFLUSH_THRESHOLD = ACCUMULATOR_BITS - MARKER_BITS;

// The longest coded block: 117 bytes, the two of the pre-flush, and the bytes that the bits still
// pending after it and the marker fill.
inline constexpr std::uint32_t MAX_CODED_LENGTH =
    BLOCK_CLOSE_LENGTH + 2 + static_cast<std::uint32_t>(MAX_PENDING_AT_CLOSE - 16 + MARKER_BITS + 7) / 8;

// The most input a block gathers: before the byte that completes its 117th data byte at most
// 117 x 8 - 1 bits were produced, each standing for at most nine input bytes (a run of nine hits
// coded in one bit), and that byte adds at most nine more. The tail holds one byte less.
inline constexpr std::uint32_t MAX_BLOCK_INPUT = (BLOCK_CLOSE_LENGTH * 8 - 1) * HITS_PER_RUN_EVENT + HITS_PER_RUN_EVENT;

// The most bytes one coded block restores: every event takes at least one bit and yields at most
// nine bytes.
inline constexpr std::uint32_t MAX_CODED_BLOCK_OUTPUT = RECORD_LENGTH_MASK * 8 * HITS_PER_RUN_EVENT;

static_assert(MAX_RANK_CODE_BITS == 5 && MARKER_BITS == 13);
static_assert(MAX_PENDING_AFTER_BYTE == 60 && MAX_PENDING_AFTER_BYTE <= ACCUMULATOR_BITS);
static_assert(PREFLUSH_THRESHOLD == 51);
static_assert(MAX_CODED_LENGTH == 126 && MAX_CODED_LENGTH <= RECORD_LENGTH_MASK);
static_assert(MAX_BLOCK_INPUT == 8424 && MAX_BLOCK_INPUT - 1 <= MAX_TAIL_LENGTH);
static_assert(MAX_CODED_BLOCK_OUTPUT == 9144);

}  // namespace tovix
