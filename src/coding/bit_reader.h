// bit_reader - gives back, most significant bit first, the bits of one coded block's data bytes.
//
// The reader loads one byte at the moment it needs more bits than it holds, never ahead, so at
// most 15 bits are pending (7 left plus one loaded byte). It never reads beyond the block's data:
// a load past the last byte supplies zero bits and sets `overrun`, and the caller treats whatever
// it then decoded as damage.
#pragma once

#include <cstdint>

namespace tovix {

struct BitReader {
    const std::uint8_t* data = nullptr;
    std::uint32_t size = 0;
    std::uint32_t position = 0;  // index of the next byte to load
    std::uint64_t accumulator = 0;
    std::int32_t bit_count = 0;
    bool overrun = false;

    void reset(const std::uint8_t* block_data, std::uint32_t block_size) {
        data = block_data;
        size = block_size;
        position = 0;
        accumulator = 0;
        bit_count = 0;
        overrun = false;
    }

    std::uint32_t get_bit() {
        if (bit_count == 0) load_byte();
        bit_count -= 1;
        const auto bit = static_cast<std::uint32_t>(accumulator >> bit_count) & 1u;
        accumulator &= (std::uint64_t{1} << bit_count) - 1;
        return bit;
    }

    // width is 4 or 8; one load always suffices since a load brings the count to at least 8.
    std::uint32_t get_bits(std::int32_t width) {
        if (bit_count < width) load_byte();
        bit_count -= width;
        const auto value = static_cast<std::uint32_t>(accumulator >> bit_count);
        accumulator &= (std::uint64_t{1} << bit_count) - 1;
        return value;
    }

private:
    void load_byte() {
        std::uint64_t byte = 0;
        if (position < size) {
            byte = data[position];
            position += 1;
        } else {
            overrun = true;
        }
        accumulator = (accumulator << 8) | byte;
        bit_count += 8;
    }
};

}  // namespace tovix
