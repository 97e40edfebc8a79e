// bit_writer - collects rank codes and values, most significant bit first, in a 64-bit
// accumulator.
//
// The pending bits are the low `bit_count` bits of the accumulator, the oldest highest; all bits
// above them are 0. The writer never holds more than 64 bits: callers take whole bytes out after
// every input byte (leaving at most 7), and one input byte adds at most 53 bits.
#pragma once

#include <cassert>
#include <cstdint>

namespace tovix {

struct BitWriter {
    std::uint64_t accumulator = 0;
    std::int32_t bit_count = 0;

    // Appends the low `width` bits (1..8) of value; value has no bits set above them.
    void put_bits(std::uint32_t value, std::int32_t width) {
        assert(width >= 1 && width <= 8);
        assert((value >> width) == 0);
        assert(bit_count + width <= 64);
        accumulator = (accumulator << width) | value;
        bit_count += width;
    }

    std::int32_t pending_bits() const { return bit_count; }

    // Requires 8 or more pending bits: removes and returns the oldest 8.
    std::uint8_t take_byte() {
        bit_count -= 8;
        const auto byte = static_cast<std::uint8_t>(accumulator >> bit_count);
        accumulator &= (std::uint64_t{1} << bit_count) - 1;
        return byte;
    }

    // Hands out every pending bit: whole bytes, then 1..7 leftover bits (if any) at the top of one
    // more byte whose other bits are 0. Nothing is pending afterwards.
    template <class TakeByte>
    void flush_final(TakeByte&& take) {
        while (bit_count >= 8) take(take_byte());
        if (bit_count > 0) take(static_cast<std::uint8_t>(accumulator << (8 - bit_count)));
        reset();
    }

    void reset() {
        accumulator = 0;
        bit_count = 0;
    }
};

}  // namespace tovix
