// xxh64 - the XXH64 hash (seed 0) of a byte sequence given in pieces of any size, as the integrity
// trailer stores it. Written here from the published algorithm, so that the build needs nothing
// beyond the compiler: four 64-bit lanes take 32-byte stripes, the lanes are merged, the last
// bytes are folded in 8, 4 and 1 at a time, and the result is avalanched. Numbers are read low
// byte first, as the algorithm defines, whatever the machine's byte order.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tovix {

struct Xxh64 {
    static constexpr std::uint64_t PRIME1 = 0x9E3779B185EBCA87u;
    static constexpr std::uint64_t PRIME2 = 0xC2B2AE3D27D4EB4Fu;
    static constexpr std::uint64_t PRIME3 = 0x165667B19E3779F9u;
    static constexpr std::uint64_t PRIME4 = 0x85EBCA77C2B2AE63u;
    static constexpr std::uint64_t PRIME5 = 0x27D4EB2F165667C5u;
    static constexpr std::size_t STRIPE = 32;

    // The lanes after every whole stripe taken so far; `pending` holds the bytes of the stripe
    // not yet whole (pending_count of them, always below STRIPE).
    std::uint64_t lanes[4] = {PRIME1 + PRIME2, PRIME2, 0, 0 - PRIME1};
    std::uint8_t pending[STRIPE] = {};
    std::size_t pending_count = 0;
    std::uint64_t total = 0;  // bytes added

    void add(const std::uint8_t* bytes, std::size_t count);
    std::uint64_t value() const;
};

// The hash of one whole sequence.
std::uint64_t xxh64(const std::uint8_t* bytes, std::size_t count);

}  // namespace tovix
