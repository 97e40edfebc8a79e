// Tests of the encoder and the decoder: the exact containers of small inputs, the events the
// encoder chooses (through a traced run of the same selection whose container must match the
// encoder's byte for byte), round trips over every pair of modes and every kind of record,
// damaged containers, and the failures of reading, writing and memory.
#include "tovix/tovix.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "codec/codec_model.h"
#include "codec_test_support.h"
#include "plain_context_model.h"
#include "coding/event_model.h"
#include "io/byte_streams.h"
#include "container/container_writer.h"
#include "container/record_writer.h"
#include "container_records.h"
#include "files_and_processes.h"
#include "test_environment.h"
#include "test_corpus.h"

namespace tovix {
namespace {

using tovix_test::BANNER;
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
// A traced run of the encoder's loop: the same model, event model, bit writer and container
// writer, with every event and every closed block written down.

struct CodedEvent {
    Event event;
    std::uint32_t value = 0;  // the rank after EV_RANK4 and EV_RANK8
    std::string code;         // the rank code's bits
    std::size_t step = 0;     // the input byte in whose step it was coded
    bool operator==(const CodedEvent& o) const { return event == o.event && value == o.value && code == o.code; }
};

std::ostream& operator<<(std::ostream& out, const CodedEvent& e) {
    static const char* const names[] = {"EV_FIRST", "EV_SECOND", "EV_THIRD", "EV_RANK4", "EV_RANK8", "EV_RUN9"};
    out << names[e.event];
    if (e.event == EV_RANK4 || e.event == EV_RANK8) out << " " << e.value;
    return out << " (" << e.code << ")";
}

struct TracedBlock {
    RecordType type;
    std::size_t first;  // its first input byte
    std::size_t count;  // its number of input bytes
};

struct Trace {
    Bytes container;
    std::vector<CodedEvent> events;
    std::vector<TracedBlock> blocks;  // closed blocks, in order; the tail is not among them
    std::uint32_t pending_hits = 0;   // at the end of the input
};

// Model is the context model to run the loop with: the codec's own, or the plain reference model.
template <class Model = CodecModel>
Trace trace_encoding(const Bytes& input, std::uint8_t buffermode = 0, std::uint8_t limitmode = 7) {
    Trace trace;
    auto model = std::make_unique<Model>();
    EXPECT_TRUE(model->init(buffermode, limitmode));
    tovix_test::MemoryOutput out;
    ByteSink sink(out.file);
    RecordWriter records{sink};
    BitWriter bits;
    EventModel events;
    // Braces: clang 14 does not yet build aggregates from parentheses, as make_unique would.
    std::unique_ptr<ContainerWriter> container(new ContainerWriter{records, bits, events});
    records.write_header(buffermode, limitmode);

    auto code = [&](Event event, std::size_t step) {
        const std::int32_t before = bits.pending_bits();
        events.encode_event(event, bits);
        CodedEvent coded{event, 0, "", step};
        for (std::int32_t i = bits.pending_bits() - before - 1; i >= 0; --i) coded.code += (bits.accumulator >> i & 1) ? '1' : '0';
        trace.events.push_back(coded);
    };
    auto value = [&](std::uint32_t rank, std::int32_t width) {
        bits.put_bits(rank, width);
        trace.events.back().value = rank;
    };

    std::uint32_t pending = 0;
    std::size_t block_start = 0;
    for (std::size_t i = 0; i < input.size(); ++i) {
        const std::uint8_t c = input[i];
        const std::uint32_t r = model->rank_of(c);
        if (c == model->first()) {
            if (++pending == 9) {
                code(EV_RUN9, i);
                pending = 0;
            }
        } else {
            for (; pending > 0; --pending) code(EV_FIRST, i);
            if (c == model->second()) {
                code(EV_SECOND, i);
            } else if (c == model->third()) {
                code(EV_THIRD, i);
            } else if (r > 15) {
                code(EV_RANK8, i);
                value(r, 8);
            } else {
                code(EV_RANK4, i);
                value(r, 4);
            }
        }
        container->append_input(c);
        const std::uint64_t written = records.bytes_out;
        container->emit_coded_bytes();
        if (records.bytes_out != written) {
            trace.blocks.push_back({RecordType::tail, block_start, i + 1 - block_start});
            block_start = i + 1;
        }
        model->update(c, r);
    }
    container->write_tail();
    EXPECT_TRUE(sink.finish());
    trace.container = out.take();
    trace.pending_hits = pending;
    const auto spans = tovix_test::walk_records(trace.container).records;
    EXPECT_EQ(spans.size(), trace.blocks.size() + 1);
    for (std::size_t k = 0; k < trace.blocks.size() && k < spans.size(); ++k) trace.blocks[k].type = spans[k].type;
    return trace;
}

// The block that holds input byte `at`, or nullptr when it travels in the tail.
const TracedBlock* block_of(const Trace& trace, std::size_t at) {
    for (const TracedBlock& b : trace.blocks)
        if (at >= b.first && at < b.first + b.count) return &b;
    return nullptr;
}

TEST(Encoder, TracedRunWritesTheEncodersContainer) {
    struct Case {
        Bytes input;
        std::uint8_t buffermode, limitmode;
    };
    const Case cases[] = {
        {tovix_test::mixed_bytes(60000, 1), 0, 7},
        {tovix_test::mixed_bytes(30000, 2, {0.3, 0.3, 0.1}), 1, 2},
        {tovix_test::text_bytes(40000, 3), 0, 0},
        {tovix_test::random_bytes(5000, 4), 0, 9},
    };
    for (const Case& c : cases) {
        const Trace trace = trace_encoding(c.input, c.buffermode, c.limitmode);
        const CodecRun run = encode_bytes(c.input, c.buffermode, c.limitmode);
        ASSERT_EQ(run.status, Status::ok);
        EXPECT_GT(trace.blocks.size(), 2u);
        EXPECT_TRUE(run.output == trace.container) << "b" << int{c.buffermode} << " l" << int{c.limitmode};
    }
}

// ---------------------------------------------------------------------------------------------
// Exact containers and events.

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

TEST(Encoder, AbracadabraEvents) {
    const Trace trace = trace_encoding(to_bytes("abracadabra"), 0, 2);
    const std::vector<CodedEvent> expected = {
        {EV_RANK8, 97, "11110"}, {EV_RANK8, 98, "11110"}, {EV_RANK8, 114, "11110"},
        {EV_RANK8, 48, "0"},     {EV_RANK8, 99, "0"},     {EV_RANK8, 24, "0"},
        {EV_RANK8, 100, "0"},    {EV_RANK4, 12, "11110"}, {EV_THIRD, 0, "110"},
    };
    EXPECT_EQ(trace.events, expected);
    EXPECT_EQ(trace.pending_hits, 2u) << "the last r and a are hits still pending";
    EXPECT_TRUE(trace.blocks.empty());
}

TEST(Encoder, ZerosAreRunsOfNineHits) {
    const Trace trace = trace_encoding(Bytes(3000, 0));
    ASSERT_EQ(trace.events.size(), 333u);
    for (std::size_t k = 0; k < trace.events.size(); ++k) {
        EXPECT_EQ(trace.events[k].event, EV_RUN9);
        EXPECT_EQ(trace.events[k].code, k < 3 ? "11111" : "0") << k;
        EXPECT_EQ(trace.events[k].step, 9 * k + 8) << "coded in the step of the ninth hit";
    }
    EXPECT_EQ(trace.pending_hits, 3u);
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

// A short pattern repeated: its runs of nine hits stand for nine different bytes, the first
// prediction changing after every one of them.
TEST(Codec, RunOfNineDifferentBytesInACodedBlock) {
    const Bytes input = tovix_test::mixed_bytes(40000, 41, {0.05, 0.6, 0.0});
    const Trace trace = trace_encoding(input);
    std::size_t found = 0;
    for (const CodedEvent& e : trace.events) {
        if (e.event != EV_RUN9) continue;
        const TracedBlock* block = block_of(trace, e.step);
        if (block == nullptr || block->type != RecordType::coded) continue;
        const std::uint8_t* nine = &input[e.step - 8];
        bool differ = false;
        for (int i = 1; i < 9; ++i) differ |= nine[i] != nine[0];
        found += differ;
    }
    EXPECT_GT(found, 100u);
    const CodecRun decoded = decode_bytes(trace.container);
    EXPECT_EQ(decoded.status, Status::ok);
    EXPECT_TRUE(decoded.output == input);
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

TEST(Binary, MemoryAllocationFailedUnderAnAddressSpaceLimit) {
    if (const std::string why = tovix_test::why_address_space_caps_do_not_hold(); !why.empty()) GTEST_SKIP() << why;
    tovix_test::ScratchDir dir;
    tovix_test::write_file(dir / "in", tovix_test::text_bytes(1000, 121));
    tovix_test::write_file(dir / "b9.tvx", {0xEA, 0x00, 0x02, 0x09, 0x07, 0x00, 0x00, 0x00});
    const std::string limited = "ulimit -v 1000000 && exec \"$0\" \"$@\"";
    const std::vector<std::vector<std::string>> runs = {{"-b9", "in", "out"}, {"-d", "b9.tvx", "out"}};
    for (const auto& args : runs) {
        std::vector<std::string> sh_args{"-c", limited};
        const std::vector<std::string> command = tovix_test::tovix_command();
        sh_args.insert(sh_args.end(), command.begin(), command.end());
        sh_args.insert(sh_args.end(), args.begin(), args.end());
        const auto run = tovix_test::run_program("/bin/sh", sh_args, dir.path());
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, BANNER + "Memory allocation failed\n");
        ASSERT_TRUE(std::filesystem::exists(dir / "out")) << "the command line has created it before the model";
        EXPECT_EQ(std::filesystem::file_size(dir / "out"), 0u);
        std::filesystem::remove(dir / "out");
    }
}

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

// The encoder's loop run with the plain reference model writes exactly the file the codec writes
// with its fast model: slices of every corpus file and of the inputs that make the tree
// degenerate, at the default options and at -b3 -l6.
struct ModelsCase {
    const char* name;
    Bytes input;
};

std::vector<ModelsCase> models_cases() {
    std::vector<ModelsCase> cases;
    for (const char* file : tovix_test::CORPUS_FILES) cases.push_back({file, tovix_test::corpus_sample(file, 160 << 10)});
    Bytes counting;
    for (std::uint32_t n = 0; counting.size() < (64 << 10); ++n)
        for (int b = 0; b < 4; ++b) counting.push_back(static_cast<std::uint8_t>(n >> (8 * b)));
    cases.push_back({"counting integers", counting});
    Bytes records;
    for (std::uint32_t row = 0; records.size() < (48 << 10); ++row) {
        for (int b = 0; b < 4; ++b) records.push_back(static_cast<std::uint8_t>(row >> (8 * b)));
        records.insert(records.end(), 60, ' ');
    }
    cases.push_back({"records", records});
    return cases;
}

TEST(ModelBuilds, FastAndPlainModelsWriteIdenticalFiles) {
    for (const ModelsCase& c : models_cases()) {
        ASSERT_FALSE(c.input.empty()) << c.name << " from " << tovix_test::corpus_description();
        for (const auto& [buffermode, limitmode] : {std::pair{0, 7}, std::pair{3, 6}}) {
            SCOPED_TRACE(std::string(c.name) + " at -b" + std::to_string(buffermode) + " -l" + std::to_string(limitmode));
            const CodecRun fast = encode_bytes(c.input, static_cast<std::uint8_t>(buffermode), static_cast<std::uint8_t>(limitmode));
            ASSERT_EQ(fast.status, Status::ok);
            const Trace plain = trace_encoding<PlainContextModel>(c.input, static_cast<std::uint8_t>(buffermode),
                                                                  static_cast<std::uint8_t>(limitmode));
            EXPECT_TRUE(plain.container == fast.output) << "the two models' files differ";
        }
    }
}

}  // namespace
}  // namespace tovix
