#include "model/zeroed_block.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

using tovix::ZeroedBlock;

namespace {

bool all_zero(const ZeroedBlock& block, std::size_t bytes) {
    const auto* data = static_cast<const std::uint8_t*>(block.data());
    return std::all_of(data, data + bytes, [](std::uint8_t byte) { return byte == 0; });
}

}  // namespace

// A table cleared with zero() must read as new, over whole pages and the part page at its end,
// and take writes again afterwards.
TEST(ZeroedBlock, ZeroClearsEveryByteAndTheBlockStaysWritable) {
    constexpr std::size_t BYTES = 3 * 4096 + 1000;
    ZeroedBlock block;
    ASSERT_TRUE(block.allocate(BYTES));
    EXPECT_TRUE(all_zero(block, BYTES));
    auto* data = static_cast<std::uint8_t*>(block.data());
    for (const std::size_t at : {std::size_t{0}, std::size_t{4095}, std::size_t{4096}, std::size_t{9000}, BYTES - 1})
        data[at] = 0xA5;
    block.zero();
    EXPECT_TRUE(all_zero(block, BYTES));
    data[BYTES - 1] = 7;
    data[5000] = 9;
    EXPECT_EQ(data[BYTES - 1], 7);
    EXPECT_EQ(data[5000], 9);
    block.zero();
    EXPECT_TRUE(all_zero(block, BYTES));
}

TEST(ZeroedBlock, ZeroWithoutABlockDoesNothing) {
    ZeroedBlock block;
    block.zero();
    EXPECT_EQ(block.data(), nullptr);
}
