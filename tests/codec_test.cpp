// Tests of the encoder and the decoder: the exact containers of small inputs, round trips over
// every pair of modes and every kind of record, a container of raw records the encoder never
// writes, and corpus slices through the binary. (Damaged containers, and coded blocks of known
// events, are decoded in reliability_containers_test.cpp; the fast model is held against the
// plain one in model_differential_test.cpp.)
#include "tovix/tovix.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "codec_test_support.h"
#include "container_records.h"
#include "files_and_processes.h"
#include "test_environment.h"
#include "test_corpus.h"

namespace tovix {
namespace {

using tovix_test::Bytes;
using tovix_test::ModelFit;
using tovix_test::CodecRun;
using tovix_test::concat;
using tovix_test::decode_bytes;
using tovix_test::encode_bytes;
using tovix_test::expect_round_trip;
using tovix_test::RecordType;
using tovix_test::status_name;
using tovix_test::to_bytes;

// ---------------------------------------------------------------------------------------------
// Exact containers.

TEST(Encoder, SmallInputsGoWholeIntoTheTail) {
    struct Case {
        const char* name;
        Bytes input;
        std::uint8_t buffermode, limitmode;
        Bytes container;
    };
    const Case cases[] = {
        {"empty", {}, 0, 7, {0xEA, 0x00, 0x02, 0x00, 0x07, 0x00, 0x00, 0x00}},
        {"empty -b3 -l6", {}, 3, 6, {0xEA, 0x00, 0x02, 0x03, 0x06, 0x00, 0x00, 0x00}},
        {"abc", to_bytes("abc"), 0, 7, {0xEA, 0x00, 0x02, 0x00, 0x07, 0x00, 0x00, 0x03, 0x61, 0x62, 0x63}},
        {"abracadabra -l2", to_bytes("abracadabra"), 0, 2,
         concat({{0xEA, 0x00, 0x02, 0x00, 0x02, 0x00, 0x00, 0x0B}, to_bytes("abracadabra")})},
        {"3,000 zero bytes", Bytes(3000, 0), 0, 7, concat({{0xEA, 0x00, 0x02, 0x00, 0x07, 0x00, 0x0B, 0xB8}, Bytes(3000, 0)})},
        {"300 bytes, length high byte first", Bytes(300, 'z'), 0, 7,
         concat({{0xEA, 0x00, 0x02, 0x00, 0x07, 0x00, 0x01, 0x2C}, Bytes(300, 'z')})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CodecRun encoded = encode_bytes(c.input, c.buffermode, c.limitmode);
        EXPECT_EQ(encoded.status, Status::ok);
        EXPECT_EQ(encoded.output, c.container);
        EXPECT_EQ(encoded.counts.bytes_in, c.input.size());
        EXPECT_EQ(encoded.counts.bytes_out, c.container.size());
        const CodecRun decoded = decode_bytes(c.container);
        EXPECT_EQ(decoded.status, Status::ok);
        EXPECT_EQ(decoded.output, c.input);
        EXPECT_EQ(decoded.counts.bytes_in, c.container.size());
        EXPECT_EQ(decoded.counts.bytes_out, c.input.size());
        // Nothing after the tail record is read.
        const CodecRun trailing = decode_bytes(concat({c.container, {0xEA, 0x80, 0x05}}));
        EXPECT_EQ(trailing.status, Status::ok);
        EXPECT_EQ(trailing.output, c.input);
        EXPECT_EQ(trailing.counts.bytes_in, c.container.size());
    }
}

// ---------------------------------------------------------------------------------------------
// Round trips.

TEST(Codec, RoundTripsInEveryPairOfModes) {
    const Bytes inputs[] = {
        tovix_test::mixed_bytes(1500, 21, {0.3, 0.2, 0.1}),  // a raw block, coded blocks, the tail
        to_bytes("abracadabra"),
        {0x00},
    };
    for (std::uint8_t b = 0; b <= 9; ++b)
        for (std::uint8_t l = 0; l <= 9; ++l)
            for (const Bytes& input : inputs) {
                // A mode whose model this address space can't hold ends in out_of_memory on both
                // sides; one that may not fit is tried, and each side may end so.
                const ModelFit fit = tovix_test::model_fit(b);
                if (fit != ModelFit::fits) {
                    const CodecRun encoded = encode_bytes(input, b, l);
                    const CodecRun decoded = decode_bytes(encoded.status == Status::ok
                                                              ? encoded.output
                                                              : Bytes{0xEA, 0x00, 0x02, b, l, 0x00, 0x00, 0x00});
                    for (const Status status : {encoded.status, decoded.status}) {
                        if (fit == ModelFit::cannot_fit || status != Status::ok) {
                            EXPECT_EQ(status, Status::out_of_memory) << "b" << int{b} << " l" << int{l};
                        }
                    }
                    if (encoded.status == Status::ok && decoded.status == Status::ok) {
                        EXPECT_TRUE(decoded.output == input) << "b" << int{b} << " l" << int{l};
                    }
                    if (testing::Test::HasFailure()) return;
                    continue;
                }
                const Bytes container = expect_round_trip(input, b, l);
                ASSERT_GE(container.size(), 5u);
                EXPECT_EQ(container[3], b);
                EXPECT_EQ(container[4], l);
                if (testing::Test::HasFailure()) return;
            }
}

TEST(Codec, RoundTripsEveryKindOfRecord) {
    struct Case {
        const char* name;
        Bytes input;
        std::size_t min_raw, max_raw, min_coded, max_coded;
    };
    const Case cases[] = {
        {"random bytes: raw blocks only", tovix_test::random_bytes(20000, 31), 100, 1000, 0, 0},
        {"text: coded blocks after a raw start", tovix_test::text_bytes(50000, 32), 0, 3, 100, 1000},
        {"mixed", tovix_test::mixed_bytes(80000, 33), 10, 1000, 100, 1000},
        {"a tail only", tovix_test::text_bytes(60, 34), 0, 0, 0, 0},
        // A short pattern repeated: its runs of nine hits stand for nine different bytes, the first
        // prediction changing after every one of them.
        {"short patterns repeated", tovix_test::mixed_bytes(40000, 41, {0.05, 0.6, 0.0}), 1, 1000, 30, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes container = expect_round_trip(c.input);
        const auto walk = tovix_test::walk_records(container);
        EXPECT_TRUE(walk.complete);
        const auto& records = walk.records;
        const std::size_t raw = tovix_test::count_records(walk, RecordType::raw);
        const std::size_t coded = tovix_test::count_records(walk, RecordType::coded);
        EXPECT_GE(raw, c.min_raw);
        EXPECT_LE(raw, c.max_raw);
        EXPECT_GE(coded, c.min_coded);
        EXPECT_LE(coded, c.max_coded);
        for (const auto& r : records) {
            if (r.type == RecordType::raw) {
                EXPECT_GE(r.data_length, 72u);
                EXPECT_LE(r.data_length, 127u);
            }
            if (r.type == RecordType::coded) {
                EXPECT_GE(container[r.offset], 0xF7);
                EXPECT_LE(container[r.offset], 0xFE);
            }
            if (r.type == RecordType::tail) {
                EXPECT_LE(r.data_length, 8423u);
            }
        }
    }
}

// Three windows' worth at -b0: the window is rebuilt twice on both sides.
TEST(Codec, RoundTripsAcrossWindowRebuilds) {
    const Bytes input = tovix_test::mixed_bytes(3 << 20, 51, {0.05, 0.15, 0.05});
    expect_round_trip(input, 0, 1);
}

TEST(Codec, EncodingTwiceGivesTheSameFile) {
    const Bytes input = tovix_test::mixed_bytes(50000, 61);
    EXPECT_TRUE(encode_bytes(input).output == encode_bytes(input).output);
    EXPECT_TRUE(encode_bytes(input, 2, 3).output == encode_bytes(input, 2, 3).output);
}

// The benchmark's worst-case container, in small: sorted records written as raw records, which
// the decoder runs through its model like the bytes of coded blocks, and the encoder's own file
// for the same records.
TEST(Decoder, RawRecordContainerOfSortedRecordsDecodesToThem) {
    for (const bool big_endian : {false, true}) {
        SCOPED_TRACE(big_endian ? "big-endian row numbers" : "little-endian row numbers");
        const Bytes records = tovix_test::sorted_records(600, big_endian);  // 38,400 bytes
        const Bytes container = tovix_test::raw_record_container(records, 4, 7);
        ASSERT_EQ(container.size(), 5 + records.size() + records.size() / 127 + 3);
        const CodecRun decoded = decode_bytes(container);
        ASSERT_EQ(decoded.status, Status::ok) << tovix_test::status_name(decoded.status);
        EXPECT_TRUE(decoded.output == records);
        // The encoder's own file for the same bytes restores the same bytes.
        EXPECT_TRUE(decode_bytes(encode_bytes(records, 4, 7).output).output == records);
    }
}

// ---------------------------------------------------------------------------------------------
// Through the binary.

class CorpusSlice : public testing::TestWithParam<const char*> {};

// A slice of each corpus file through the binary and back.
TEST_P(CorpusSlice, RoundTripsThroughTheBinary) {
    const Bytes slice = tovix_test::corpus_sample(GetParam(), 256 << 10);
    ASSERT_EQ(slice.size(), 256u << 10) << GetParam() << " from " << tovix_test::corpus_description();
    tovix_test::ScratchDir dir;
    tovix_test::write_file(dir / "in", slice);
    const auto encoded = tovix_test::run_tovix({"in", "in.tvx"}, dir.path());
    ASSERT_EQ(encoded.status, 0) << encoded.out;
    const auto decoded = tovix_test::run_tovix({"-d", "in.tvx", "out"}, dir.path());
    ASSERT_EQ(decoded.status, 0) << decoded.out;
    const auto compared = tovix_test::run_program("/usr/bin/cmp", {"in", "out"}, dir.path());
    EXPECT_EQ(compared.status, 0) << compared.out;
    const Bytes container = tovix_test::read_file(dir / "in.tvx");
    EXPECT_LT(container.size(), slice.size());
    EXPECT_TRUE(container == encode_bytes(slice).output) << "the binary writes what the library writes";
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusSlice, testing::ValuesIn(tovix_test::CORPUS_FILES));

}  // namespace
}  // namespace tovix
