// The integrity trailer as a format: its bytes, and that the container before it is byte for byte
// the one written without it, on real data at several modes.
#include <gtest/gtest.h>

#include <cstdint>

#include "codec_test_support.h"
#include "container/trailer.h"
#include "test_corpus.h"
#include "tovix/tovix.h"

namespace {

using tovix_test::Bytes;

std::uint64_t hash_of(const Bytes& bytes) { return tovix::xxh64(bytes.data(), bytes.size()); }

// The 24 bytes an independent implementation writes: the magic, then the length and the hash, each
// high byte first.
Bytes trailer_for(const Bytes& restored) {
    Bytes trailer = {0xF3, 't', 'v', 'x', 's', 'u', 'm', 0x01};
    for (const std::uint64_t number : {std::uint64_t{restored.size()}, hash_of(restored)})
        for (int shift = 56; shift >= 0; shift -= 8) trailer.push_back(static_cast<std::uint8_t>(number >> shift));
    return trailer;
}

Bytes encoded(const Bytes& input, std::uint8_t buffermode, std::uint8_t limitmode, bool checksum) {
    Bytes output;
    EXPECT_EQ(tovix::encode_buffer(input.data(), input.size(), output, tovix::Options{buffermode, limitmode, 1, checksum}),
              tovix::Status::ok);
    return output;
}

TEST(Trailer, IsTheMagicTheLengthAndTheHashHighByteFirst) {
    const Bytes abc = tovix_test::to_bytes("abc");
    Bytes expected = {0xEA, 0x00, 0x02, 0x00, 0x07, 0x00, 0x00, 0x03, 'a', 'b', 'c'};
    const Bytes trailer = trailer_for(abc);
    expected.insert(expected.end(), trailer.begin(), trailer.end());
    EXPECT_EQ(encoded(abc, 0, 7, true), expected);
    // An empty input: the 8 bytes of the empty container, the length 0 and the hash of nothing.
    const Bytes empty = encoded({}, 3, 6, true);
    ASSERT_EQ(empty.size(), 8u + 24u);
    EXPECT_EQ(Bytes(empty.begin() + 8, empty.end()), trailer_for({}));
    EXPECT_EQ(hash_of({}), 0xEF46DB3751D8E999u) << "XXH64 of nothing, seed 0";
}

TEST(Trailer, TheContainerBeforeItIsTheOneWithoutIt) {
    struct Modes {
        std::uint8_t buffermode, limitmode;
    };
    for (const char* name : tovix_test::CORPUS_FILES) {
        const Bytes slice = tovix_test::corpus_sample(name, 300'000);
        ASSERT_EQ(slice.size(), 300'000u) << name << " from " << tovix_test::corpus_description();
        for (const Modes modes : {Modes{0, 7}, Modes{1, 2}, Modes{3, 6}, Modes{0, 9}}) {
            SCOPED_TRACE(testing::Message() << name << " -b" << int{modes.buffermode} << " -l" << int{modes.limitmode});
            const Bytes plain = encoded(slice, modes.buffermode, modes.limitmode, false);
            Bytes expected = plain;
            const Bytes trailer = trailer_for(slice);
            expected.insert(expected.end(), trailer.begin(), trailer.end());
            EXPECT_TRUE(encoded(slice, modes.buffermode, modes.limitmode, true) == expected);
        }
    }
}

}  // namespace
