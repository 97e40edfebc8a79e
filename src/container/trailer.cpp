/*
 * Builds the integrity trailer and collects it again from pieces of any size. Both directions
 * share the same offsets and use shifts, so the layout doesn't depend on the machine's byte order.
 */
#include "container/trailer.h"

namespace tovix {

namespace {

constexpr std::size_t LENGTH_OFFSET = TRAILER_MAGIC_SIZE;
constexpr std::size_t HASH_OFFSET = LENGTH_OFFSET + 8;

void put_high_byte_first(std::uint8_t* out, std::uint64_t value) {
    for (int i = 7; i >= 0; --i, value >>= 8) out[i] = static_cast<std::uint8_t>(value);
}

std::uint64_t get_high_byte_first(const std::uint8_t* in) {
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value = value << 8 | in[i];
    return value;
}

}  // namespace

std::array<std::uint8_t, TRAILER_SIZE> trailer_bytes(std::uint64_t restored_length, std::uint64_t restored_hash) {
    std::array<std::uint8_t, TRAILER_SIZE> bytes{};
    for (std::size_t i = 0; i < TRAILER_MAGIC_SIZE; ++i) bytes[i] = TRAILER_MAGIC[i];
    put_high_byte_first(bytes.data() + LENGTH_OFFSET, restored_length);
    put_high_byte_first(bytes.data() + HASH_OFFSET, restored_hash);
    return bytes;
}

TrailerReader::Step TrailerReader::take(const std::uint8_t*& in, const std::uint8_t* end) {
    // Both counters advance only after a byte is stored, so a mismatch leaves it untaken. The size
    // is tested before the input, so a piece ending exactly on the 24th byte gives whole, not
    // more.
    for (; taken < TRAILER_SIZE; ++taken, ++in) {
        if (in == end) return Step::more;
        // Past the magic any value is accepted, since length and hash can hold any byte.
        if (taken < TRAILER_MAGIC_SIZE && *in != TRAILER_MAGIC[taken]) return Step::not_a_trailer;
        bytes[taken] = *in;
    }
    return Step::whole;
}

std::uint64_t TrailerReader::restored_length() const { return get_high_byte_first(bytes.data() + LENGTH_OFFSET); }
std::uint64_t TrailerReader::restored_hash() const { return get_high_byte_first(bytes.data() + HASH_OFFSET); }

}  // namespace tovix
