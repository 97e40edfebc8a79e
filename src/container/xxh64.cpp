/*
 * Computes XXH64 with seed 0 over data added in pieces of any size; how it is split doesn't change
 * the result. add mixes whole 32-byte stripes into four lanes and keeps the remainder in pending,
 * and value folds lanes, total length and remainder together. value changes no member, so it can
 * be read midway and adding can go on.
 */
#include "container/xxh64.h"

#include <cstring>

namespace tovix {
namespace {

// bits must be 1..63, because a shift by 64 would be undefined.
std::uint64_t rotate_left(std::uint64_t value, unsigned bits) { return value << bits | value >> (64 - bits); }

std::uint64_t low_first_64(const std::uint8_t* p) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = value << 8 | p[i];
    return value;
}

std::uint32_t low_first_32(const std::uint8_t* p) {
    // Each byte is widened first, as shifting a promoted int left by 24 could reach its sign bit.
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

std::uint64_t round(std::uint64_t lane, std::uint64_t input) {
    lane += input * Xxh64::PRIME2;
    return rotate_left(lane, 31) * Xxh64::PRIME1;
}

std::uint64_t merge_round(std::uint64_t hash, std::uint64_t lane) {
    hash ^= round(0, lane);
    return hash * Xxh64::PRIME1 + Xxh64::PRIME4;
}

void take_stripe(std::uint64_t (&lanes)[4], const std::uint8_t* stripe) {
    for (int i = 0; i < 4; ++i) lanes[i] = round(lanes[i], low_first_64(stripe + 8 * i));
}

}  // namespace

void Xxh64::add(const std::uint8_t* bytes, std::size_t count) {
    total += count;
    // Keeps pending below one full stripe between calls. With 20 bytes pending and 50 added, 12
    // complete the stripe, 32 are hashed straight from the input and 6 become the new remainder.
    if (pending_count + count < STRIPE) {
        if (count > 0) std::memcpy(pending + pending_count, bytes, count);
        pending_count += count;
        return;
    }
    if (pending_count > 0) {
        const std::size_t filling = STRIPE - pending_count;
        std::memcpy(pending + pending_count, bytes, filling);
        take_stripe(lanes, pending);
        bytes += filling;
        count -= filling;
        pending_count = 0;
    }
    for (; count >= STRIPE; bytes += STRIPE, count -= STRIPE) take_stripe(lanes, bytes);
    if (count > 0) std::memcpy(pending, bytes, count);
    pending_count = count;
}

std::uint64_t Xxh64::value() const {
    std::uint64_t hash;
    // Below 32 bytes in total no stripe has reached the lanes, so they carry nothing of the input
    // and are left out.
    if (total >= STRIPE) {
        hash = rotate_left(lanes[0], 1) + rotate_left(lanes[1], 7) + rotate_left(lanes[2], 12) +
               rotate_left(lanes[3], 18);
        for (const std::uint64_t lane : lanes) hash = merge_round(hash, lane);
    } else {
        hash = PRIME5;  // the seed, 0, plus PRIME5
    }
    hash += total;
    const std::uint8_t* p = pending;
    std::size_t left = pending_count;
    // The remainder is at most 31 bytes and goes in by eights, then a four, then singly: 15 bytes
    // take one step of 8, one of 4 and three of 1.
    for (; left >= 8; p += 8, left -= 8) {
        hash ^= round(0, low_first_64(p));
        hash = rotate_left(hash, 27) * PRIME1 + PRIME4;
    }
    if (left >= 4) {
        hash ^= std::uint64_t{low_first_32(p)} * PRIME1;
        hash = rotate_left(hash, 23) * PRIME2 + PRIME3;
        p += 4;
        left -= 4;
    }
    for (; left > 0; ++p, --left) {
        hash ^= *p * PRIME5;
        hash = rotate_left(hash, 11) * PRIME1;
    }
    // The closing shifts and multiplications spread each input bit's influence across the whole
    // result.
    hash ^= hash >> 33;
    hash *= PRIME2;
    hash ^= hash >> 29;
    hash *= PRIME3;
    hash ^= hash >> 32;
    return hash;
}

std::uint64_t xxh64(const std::uint8_t* bytes, std::size_t count) {
    Xxh64 state;
    state.add(bytes, count);
    return state.value();
}

}  // namespace tovix
