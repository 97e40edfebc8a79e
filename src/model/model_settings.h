// model_settings - the window lengths and match limits that buffermode and limitmode select.
#pragma once

#include <array>
#include <cstdint>

namespace tovix {

// Position of the tree's root and the write position's starting value. Positions 0..257 form a
// primed prefix (position i holds i mod 256) that gives the first bytes a fixed backward context.
inline constexpr std::uint32_t WINDOW_ORIGIN = 257;

inline constexpr std::uint32_t MODE_COUNT = 10;

inline constexpr std::array<std::uint32_t, MODE_COUNT> WINDOW_LENGTHS = {
    1u << 20, 1u << 21, 1u << 22, 1u << 23, 1u << 24,
    1u << 25, 1u << 26, 1u << 27, 1u << 28, 455u << 20,  // the largest is 455 MiB, not 512
};

inline constexpr std::array<std::uint32_t, MODE_COUNT> MATCH_LIMITS = {
    0, 1, 2, 4, 8, 16, 32, 64, 128, 256,
};

// A comparison looks at match_limit + 1 bytes, so even limitmode 0 compares one byte.
constexpr std::uint32_t window_length_for(std::uint8_t buffermode) { return WINDOW_LENGTHS[buffermode]; }
constexpr std::uint32_t match_limit_for(std::uint8_t limitmode) { return MATCH_LIMITS[limitmode]; }

// The three blocks of the model: the window and the two link arrays, 9 bytes per position.
constexpr std::uint64_t model_memory_bytes(std::uint32_t window_length) {
    return 9ull * (WINDOW_ORIGIN + std::uint64_t{window_length});
}

static_assert(model_memory_bytes(WINDOW_LENGTHS[0]) == 9'439'497);
static_assert(model_memory_bytes(WINDOW_LENGTHS[9]) == 4'293'921'033);

}  // namespace tovix
