// Golden containers: files written once by the encoder and committed with their originals. The
// encoder must reproduce each byte for byte and the decoder must restore each original, so any
// change to the model, the event coding or the container that moves a single bit fails here.
//
// What the set holds (container: what it covers):
//   empty.b0l7          header and an empty tail only
//   prose.*             English prose at five mode pairs: coded blocks, a few raw ones, a tail
//   noise.b0l7          random bytes: raw blocks only, and a tail
//   runs.*              table rows, byte runs, a repeated unit: nine-hit runs, a long tail
//   mixed.*             prose, noise and runs in turn: raw and coded blocks interleaved, so the
//                       event model restarts mid-file
//   repeated_prose.b0l7 1.2 MB made from the prose, past the 1 MiB window: the window rebuild
//   repeated_prose.b9l9 the same without a rebuild, with contexts that agree beyond 64 bytes, so
//                       the longest match limit changes the output (on the short originals it
//                       gives the same records as -l7)
// Each is encoded through the stream door on one thread, and those long enough to start the
// encoder's crew also on 2, 4 and 8 threads with every walk the crew can take delivered by it:
// the thread count must not move a bit either.
//   counters_be.b0l7    the first 201 bytes of big-endian 32-bit counters: bytes whose second and
//                       third predictions both equal them, which are coded as the second
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "codec/encoder.h"
#include "codec_test_support.h"
#include "model_internals.h"
#include "files_and_processes.h"
#include "golden_inputs.h"
#include "test_environment.h"

namespace tovix {
namespace {

using tovix_test::Bytes;

const std::filesystem::path GOLDEN_DIR = std::filesystem::path(TOVIX_SOURCE_DIR) / "tests" / "golden";

struct GoldenCase {
    const char* container;  // under tests/golden
    const char* original;   // under tests/golden; repeated_prose is made from it
    std::uint8_t buffermode;
    std::uint8_t limitmode;
    bool repeated = false;
};

void PrintTo(const GoldenCase& c, std::ostream* out) { *out << c.container; }

using GoldenRun = std::tuple<GoldenCase, std::uint32_t>;  // the file, the encoder's threads

std::string golden_case_name(const ::testing::TestParamInfo<GoldenRun>& info) {
    std::string name = std::get<0>(info.param).container;
    for (char& ch : name)
        if (ch == '.') ch = '_';
    return name + "_Threads" + std::to_string(std::get<1>(info.param));
}

Bytes original_of(const GoldenCase& c) {
    const Bytes committed = c.original[0] == '\0' ? Bytes{} : tovix_test::read_file(GOLDEN_DIR / c.original);
    return c.repeated ? tovix_test::repeated_prose(committed) : committed;
}

// Offset of the first byte where the two differ, or the shorter length.
std::size_t first_difference(const Bytes& a, const Bytes& b) {
    std::size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    return at;
}

class GoldenFile : public ::testing::TestWithParam<GoldenRun> {};

TEST_P(GoldenFile, EncoderReproducesItAndDecoderRestoresIt) {
    const auto [c, threads] = GetParam();
    ASSERT_TRUE(std::filesystem::exists(GOLDEN_DIR / c.container)) << GOLDEN_DIR / c.container;
    const Bytes golden = tovix_test::read_file(GOLDEN_DIR / c.container);
    const Bytes original = original_of(c);
    ASSERT_TRUE(c.original[0] == '\0' || !original.empty()) << "original " << c.original << " is missing";

    if (tovix_test::model_fit(c.buffermode) == tovix_test::ModelFit::cannot_fit) {
        // This address space can't hold the mode's model: both directions must say so.
        EXPECT_EQ(tovix_test::encode_bytes(original, c.buffermode, c.limitmode).status, tovix::Status::out_of_memory);
        EXPECT_EQ(tovix_test::decode_bytes(golden).status, tovix::Status::out_of_memory);
        return;
    }
    const tovix_test::CodecRun encoded = tovix_test::encode_bytes(original, c.buffermode, c.limitmode, threads);
    ASSERT_EQ(encoded.status, tovix::Status::ok) << tovix_test::status_name(encoded.status);
    EXPECT_EQ(encoded.output.size(), golden.size());
    EXPECT_TRUE(encoded.output == golden) << "the encoder's output first differs at byte "
                                          << first_difference(encoded.output, golden);

    const tovix_test::CodecRun decoded = tovix_test::decode_bytes(golden);
    ASSERT_EQ(decoded.status, tovix::Status::ok) << tovix_test::status_name(decoded.status);
    EXPECT_EQ(decoded.output.size(), original.size());
    EXPECT_TRUE(decoded.output == original) << "the decoder's output first differs at byte "
                                            << first_difference(decoded.output, original);
}

constexpr GoldenCase CREW_CASES[] = {
    GoldenCase{"prose.b0l7.tvx", "prose.txt", 0, 7},   GoldenCase{"prose.b0l0.tvx", "prose.txt", 0, 0},
    GoldenCase{"prose.b2l1.tvx", "prose.txt", 2, 1},   GoldenCase{"prose.b5l3.tvx", "prose.txt", 5, 3},
    GoldenCase{"prose.b9l9.tvx", "prose.txt", 9, 9},   GoldenCase{"noise.b0l7.tvx", "noise.bin", 0, 7},
    GoldenCase{"runs.b0l7.tvx", "runs.txt", 0, 7},     GoldenCase{"runs.b1l4.tvx", "runs.txt", 1, 4},
    GoldenCase{"mixed.b3l6.tvx", "mixed.bin", 3, 6},   GoldenCase{"mixed.b0l2.tvx", "mixed.bin", 0, 2},
    GoldenCase{"repeated_prose.b0l7.tvx", "prose.txt", 0, 7, true},
    GoldenCase{"repeated_prose.b9l9.tvx", "prose.txt", 9, 9, true}};

INSTANTIATE_TEST_SUITE_P(
    Committed, GoldenFile,
    ::testing::Combine(::testing::Values(GoldenCase{"empty.b0l7.tvx", "", 0, 7}, GoldenCase{"counters_be.b0l7.tvx", "counters_be.bin", 0, 7}),
                       ::testing::Values(1u)),
    golden_case_name);
INSTANTIATE_TEST_SUITE_P(CommittedStartingTheCrew, GoldenFile,
                         ::testing::Combine(::testing::ValuesIn(CREW_CASES), ::testing::Values(1u)), golden_case_name);

// The encoder's core, fed the whole input at once so that the crew knows every byte ahead.
struct CrewRun {
    Status status = Status::ok;
    Bytes output;
    std::uint64_t crew_walks = 0;
};

CrewRun encode_delivering_every_crew_walk(const Bytes& input, const GoldenCase& c, std::uint32_t threads) {
    CrewRun run;
    std::unique_ptr<EncoderCore> core = make_encoder_core();
    if (!core) {
        run.status = Status::out_of_memory;
        return run;
    }
    core->crew_delivers_every_walk = true;
    run.status = core->start(Options{c.buffermode, c.limitmode, threads}, input.size());
    if (run.status != Status::ok) return run;
    std::vector<std::uint8_t> piece(1 << 16);
    const auto collect = [&] {
        while (core->waiting() > 0) {
            const std::size_t taken = core->take(piece.data(), piece.size());
            run.output.insert(run.output.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(taken));
        }
    };
    const std::uint8_t* in = input.data();
    const std::uint8_t* const end = in + input.size();
    while (in != end) {
        core->encode(in, end);
        collect();
    }
    core->finish();
    collect();
    run.crew_walks = ModelInternals::crew(core->model()).walks_delivered();
    return run;
}

class GoldenFileOnCrew : public ::testing::TestWithParam<GoldenRun> {};

TEST_P(GoldenFileOnCrew, EncoderReproducesIt) {
    const auto [c, threads] = GetParam();
    if (tovix_test::model_fit(c.buffermode) == tovix_test::ModelFit::cannot_fit) GTEST_SKIP() << "no room for the model";
    const Bytes golden = tovix_test::read_file(GOLDEN_DIR / c.container);
    const Bytes original = original_of(c);
    ASSERT_FALSE(original.empty()) << "original " << c.original << " is missing";
    const CrewRun encoded = encode_delivering_every_crew_walk(original, c, threads);
    ASSERT_EQ(encoded.status, tovix::Status::ok) << tovix_test::status_name(encoded.status);
    EXPECT_TRUE(encoded.output == golden) << "the encoder's output first differs at byte "
                                          << first_difference(encoded.output, golden);
    EXPECT_GT(encoded.crew_walks, 0u);
}

INSTANTIATE_TEST_SUITE_P(Committed, GoldenFileOnCrew,
                         ::testing::Combine(::testing::ValuesIn(CREW_CASES), ::testing::Values(2u, 4u, 8u)),
                         golden_case_name);

}  // namespace
}  // namespace tovix
