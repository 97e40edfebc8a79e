// model_update_bench - cost of the context model's per-byte update.
//
// Feeds a 1 MiB slice of English text (the start of the corpus file dickens, or generated text
// when the corpus is absent) through ContextModel::update, from a fresh model each iteration, at
// several match limits. A second case feeds little-endian 32-bit integers counting up from 0,
// on which the context tree grows long chains, so that a change which makes degenerate input
// slower shows up here too.
//
// A third case times the window rebuild alone: a window of buffermode 0 full of 1 MiB from each
// corpus file (or of the counting integers) is rebuilt, at several match limits. The buffer is
// refilled before each rebuild, outside the timing.
//
// A fourth case times the integrity trailer's hash over the same text slice, handed over in pieces
// of a coded block's largest output as the decoder hands it: its per_byte beside the update's is
// its share of a run (well under 1 %).
//
// Built twice: model_update_bench times ContextModel; model_update_bench_plain, compiled with
// TOVIX_PLAIN_MODEL against the plain reference model, times PlainContextModel on the same input.
//
// Extra flag, before the Google Benchmark ones: --input=PATH takes the text slice from PATH.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#if defined(TOVIX_PLAIN_MODEL)
#include "plain_context_model.h"
using BenchModel = tovix::PlainContextModel;
#else
#include "container/trailer.h"
#include "model/context_model.h"
#include "model/window_rebuild.h"
using BenchModel = tovix::ContextModel;
#endif

namespace {

constexpr std::size_t TEXT_SLICE_BYTES = 1u << 20;
constexpr std::size_t COUNTING_BYTES = 1u << 18;

std::string g_input_path = TOVIX_CORPUS_DIR "/dickens";

std::vector<std::uint8_t> read_prefix(const std::string& path, std::size_t max_bytes) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes;
    if (!in) return bytes;
    bytes.resize(max_bytes);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(max_bytes));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

// Words from a small vocabulary chosen by a fixed linear congruential generator: repetitive
// enough to give the tree real matches, varied enough not to degenerate.
std::vector<std::uint8_t> generated_text(std::size_t size) {
    static const char* const words[] = {
        "the", "of", "and", "a", "to", "in", "he", "was", "that", "it", "his", "her", "with",
        "as", "had", "for", "she", "you", "not", "at", "upon", "said", "which", "little",
        "gentleman", "morning", "house", "door", "never", "again", "returned", "Mr.", "very",
    };
    constexpr std::size_t word_count = sizeof(words) / sizeof(words[0]);
    std::vector<std::uint8_t> out;
    out.reserve(size + 16);
    std::uint32_t state = 12345;
    while (out.size() < size) {
        state = state * 1664525u + 1013904223u;
        const char* w = words[(state >> 16) % word_count];
        out.insert(out.end(), w, w + std::strlen(w));
        out.push_back((state >> 8) % 11 == 0 ? '\n' : ' ');
    }
    out.resize(size);
    return out;
}

const std::vector<std::uint8_t>& text_slice() {
    static const std::vector<std::uint8_t> slice = [] {
        std::vector<std::uint8_t> bytes = read_prefix(g_input_path, TEXT_SLICE_BYTES);
        if (bytes.size() < TEXT_SLICE_BYTES) {
            std::fprintf(stderr, "note: %s not readable in full; using generated text\n", g_input_path.c_str());
            bytes = generated_text(TEXT_SLICE_BYTES);
        }
        return bytes;
    }();
    return slice;
}

const std::vector<std::uint8_t>& counting_input() {
    static const std::vector<std::uint8_t> bytes = [] {
        std::vector<std::uint8_t> out;
        out.reserve(COUNTING_BYTES);
        for (std::uint32_t i = 0; out.size() < COUNTING_BYTES; ++i) {
            for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(i >> shift));
        }
        return out;
    }();
    return bytes;
}

// Arguments: buffermode, limitmode. buffermode 1 (2 MiB) holds the whole slice, so no rebuild
// is timed: what is measured is the update alone.
void run_updates(benchmark::State& state, const std::vector<std::uint8_t>& input) {
    const auto buffermode = static_cast<std::uint8_t>(state.range(0));
    const auto limitmode = static_cast<std::uint8_t>(state.range(1));
    std::unique_ptr<BenchModel> model;
    for (auto _ : state) {
        state.PauseTiming();
        model.reset();
        model = std::make_unique<BenchModel>();
        if (!model->init(buffermode, limitmode)) {
            state.SkipWithError("model memory could not be had");
            break;
        }
        state.ResumeTiming();
        for (std::uint8_t byte : input) model->update(byte);
        benchmark::DoNotOptimize(model->first());
    }
    const auto bytes = static_cast<double>(input.size());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(input.size()));
    state.counters["per_byte"] =
        benchmark::Counter(bytes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_update_text(benchmark::State& state) { run_updates(state, text_slice()); }
void BM_update_counting(benchmark::State& state) { run_updates(state, counting_input()); }

BENCHMARK(BM_update_text)
    ->ArgNames({"b", "l"})
    ->Args({1, 2})
    ->Args({1, 6})
    ->Args({1, 7})
    ->Args({1, 9})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_update_counting)->ArgNames({"b", "l"})->Args({1, 7})->Unit(benchmark::kMillisecond);

#if !defined(TOVIX_PLAIN_MODEL)
void BM_trailer_hash(benchmark::State& state) {
    const std::vector<std::uint8_t>& input = text_slice();
    constexpr std::size_t PIECE = 9144;  // the most one coded block restores
    for (auto _ : state) {
        tovix::RestoredHash hash;
        for (std::size_t at = 0; at < input.size(); at += PIECE)
            hash.add(input.data() + at, input.size() - at < PIECE ? input.size() - at : PIECE);
        benchmark::DoNotOptimize(hash.value());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(input.size()));
    state.counters["per_byte"] = benchmark::Counter(static_cast<double>(input.size()),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}
BENCHMARK(BM_trailer_hash)->Unit(benchmark::kMicrosecond);
#endif

#if !defined(TOVIX_PLAIN_MODEL)
const char* const REBUILD_FILES[] = {"dickens", "reymont", "xml", "ooffice"};
constexpr std::size_t REBUILD_FILE_COUNT = sizeof(REBUILD_FILES) / sizeof(REBUILD_FILES[0]);

// Arguments: input (0..3 a corpus file, 4 the counting integers), limitmode. Whatever the window
// holds fills it whole, repeated where the input is shorter.
void BM_rebuild(benchmark::State& state) {
    const auto input_index = static_cast<std::size_t>(state.range(0));
    const auto limitmode = static_cast<std::uint8_t>(state.range(1));
    const std::uint32_t window_length = tovix::window_length_for(0);
    std::vector<std::uint8_t> input;
    if (input_index < REBUILD_FILE_COUNT) {
        input = read_prefix(std::string(TOVIX_CORPUS_DIR) + "/" + REBUILD_FILES[input_index], window_length);
        state.SetLabel(REBUILD_FILES[input_index]);
    } else {
        input = counting_input();
        state.SetLabel("counting");
    }
    if (input.empty()) {
        state.SkipWithError("input not readable");
        return;
    }
    tovix::HistoryWindow window;
    tovix::ContextTree tree;
    if (!window.allocate(window_length) || !tree.allocate(window.end(), tovix::match_limit_for(limitmode))) {
        state.SkipWithError("model memory could not be had");
        return;
    }
    const auto fill = [&] {
        for (std::uint32_t p = tovix::WINDOW_ORIGIN + 1; p < window.end(); ++p)
            window.buffer[p] = input[(p - tovix::WINDOW_ORIGIN - 1) % input.size()];
        window.write_position = window.end() - 1;
    };
    for (auto _ : state) {
        state.PauseTiming();
        fill();
        state.ResumeTiming();
        tovix::rebuild_window(window, tree);
        benchmark::DoNotOptimize(tree.link(tovix::WINDOW_ORIGIN, true));
    }
    state.counters["per_position"] = benchmark::Counter(static_cast<double>(window_length / 2),
                                                        benchmark::Counter::kIsIterationInvariantRate |
                                                            benchmark::Counter::kInvert);
}

BENCHMARK(BM_rebuild)
    ->ArgNames({"in", "l"})
    ->ArgsProduct({{0, 1, 2, 3, 4}, {0, 2, 7, 9}})
    ->Unit(benchmark::kMillisecond);
#endif

}  // namespace

int main(int argc, char** argv) {
    // Take out our own flag before Google Benchmark sees the rest.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--input=", 8) == 0) {
            g_input_path = argv[i] + 8;
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
