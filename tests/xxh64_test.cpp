// The trailer's hash: XXH64 with seed 0, pinned to values of the published algorithm (every path:
// fewer than 32 bytes and whole stripes, tails of 8, 4 and single bytes), and the same value
// whatever pieces the bytes arrive in.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "container/xxh64.h"

namespace {

std::vector<std::uint8_t> sequence(std::size_t length) {
    std::vector<std::uint8_t> bytes(length);
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return bytes;
}

TEST(Xxh64, GivesThePublishedValues) {
    EXPECT_EQ(tovix::xxh64(nullptr, 0), 0xEF46DB3751D8E999u);
    const std::uint8_t abc[] = {'a', 'b', 'c'};
    EXPECT_EQ(tovix::xxh64(abc, 3), 0x44BC2CF5AD770999u);
    struct Case {
        std::size_t length;
        std::uint64_t hash;
    } cases[] = {{1, 0x1F25C8D0BC1F4BB6u},  {4, 0x9BB64B7D66EE9FDAu},   {7, 0x9A7B149959CE60D8u},
                 {8, 0xDAB99D95C6F90092u},  {13, 0xF78B031308F5BFC8u},  {31, 0xA2AA5F33CC4A6119u},
                 {32, 0x23C3C17EF790FD97u}, {33, 0x50A7CFC7BA588784u},  {63, 0x5E3E54B431C7493Cu},
                 {100, 0xA61F8D4C170FE531u}, {1000, 0x5F235FA033F1A3FBu}};
    const std::vector<std::uint8_t> bytes = sequence(1000);
    for (const Case& c : cases) EXPECT_EQ(tovix::xxh64(bytes.data(), c.length), c.hash) << c.length << " bytes";
}

TEST(Xxh64, IsTheSameInAnyPieces) {
    const std::vector<std::uint8_t> bytes = sequence(1000);
    const std::uint64_t whole = tovix::xxh64(bytes.data(), bytes.size());
    for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{31}, std::size_t{32}, std::size_t{33},
                              std::size_t{999}}) {
        tovix::Xxh64 hash;
        for (std::size_t at = 0; at < bytes.size(); at += piece)
            hash.add(bytes.data() + at, at + piece <= bytes.size() ? piece : bytes.size() - at);
        hash.add(bytes.data(), 0);
        EXPECT_EQ(hash.value(), whole) << "pieces of " << piece;
    }
}

}  // namespace
