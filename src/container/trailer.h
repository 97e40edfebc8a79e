// trailer - the integrity trailer an encoder may write after the tail record, and its reading.
//
//   offset  0   8 bytes  TRAILER_MAGIC: F3 74 76 78 73 75 6D 01 (0xF3, "tvxsum", 0x01)
//   offset  8   8 bytes  the number of restored bytes, high byte first
//   offset 16   8 bytes  XXH64 hash (seed 0) of the restored bytes, high byte first
//
// The container before it is byte for byte the one written without it, and a decoder that knows
// nothing of trailers ignores it with whatever else follows the tail. The magic's first byte is
// not the header's (0xEA), so a container that follows another is never mistaken for a trailer,
// and bytes that are not a trailer are told at their first byte that differs from the magic.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "container/xxh64.h"

namespace tovix {

inline constexpr std::size_t TRAILER_MAGIC_SIZE = 8;
inline constexpr std::array<std::uint8_t, TRAILER_MAGIC_SIZE> TRAILER_MAGIC = {0xF3, 't', 'v', 'x', 's', 'u', 'm', 0x01};
inline constexpr std::size_t TRAILER_SIZE = TRAILER_MAGIC_SIZE + 8 + 8;

// The running hash of the restored bytes, in the order they are restored.
using RestoredHash = Xxh64;

std::array<std::uint8_t, TRAILER_SIZE> trailer_bytes(std::uint64_t restored_length, std::uint64_t restored_hash);

// Takes a trailer's bytes as they arrive, in pieces of any size, after the tail record.
struct TrailerReader {
    enum class Step {
        more,           // every byte given was taken and still fits a trailer
        not_a_trailer,  // the byte at `in` differs from the magic (left untaken)
        whole,          // all TRAILER_SIZE bytes have been taken
    };

    std::array<std::uint8_t, TRAILER_SIZE> bytes{};
    std::size_t taken = 0;

    // Takes bytes from `in` on while they can still be a trailer; `in` moves past them.
    Step take(const std::uint8_t*& in, const std::uint8_t* end);

    // Once whole: the two numbers it holds.
    std::uint64_t restored_length() const;
    std::uint64_t restored_hash() const;
};

}  // namespace tovix
