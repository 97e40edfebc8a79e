// The fast context model against the plain one, in lockstep, byte by byte: predictions, rank
// context, the rank list in use and the window position after every update, and the whole window
// and both link arrays at intervals and after every rebuild. Any change to the fast model that
// alters what it computes shows up here with the byte and the field where the two part ways. The
// codec reads nothing of the model but what is compared after every byte, so models that agree
// throughout write the same files.
//
// Unwritten memory. The fast model primes only positions 0..WINDOW_ORIGIN and leaves the rest of
// its buffer as the allocator gave it; the plain one primes every position with i mod 256. That
// is safe because no position above WINDOW_ORIGIN is read before it is written:
//  - a walk for position p reads p, p - 1, ... and node, node - 1, ..., where p is the newest
//    position and every node is at most p (nodes are older positions, or, right after a rebuild,
//    p itself, which the rebuild inserted with the byte it held before);
//  - the candidate of a node is the byte at node + 1, which is at most p, or, for the rewritten
//    position meeting itself, the byte one past it, written before the first rebuild;
//  - before the first rebuild the positions WINDOW_ORIGIN + 1 .. p have all just been written in
//    order, and a rebuild happens only once the whole buffer has been written.
// The poisoned-window tests check this: they fill the fast model's unwritten positions (and the
// guard bytes in front of position 0, which its word-wide compares load and ignore) with bytes
// that differ from the plain model's priming, and the two must still agree throughout.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "codec_test_support.h"
#include "model_test_support.h"
#include "test_corpus.h"

namespace tovix {
namespace {

using tovix_test::Rng;
using tovix_test::write_position_of;

class Lockstep {
public:
    // Compares window, links and buffer every deep_every bytes as well as after each rebuild.
    ::testing::AssertionResult init_with_window(std::uint32_t window_length, std::uint32_t match_limit) {
        label_ = "window " + std::to_string(window_length) + ", match limit " + std::to_string(match_limit);
        if (!fast_->init_with_window(window_length, match_limit, tuning_)) return ::testing::AssertionFailure() << "fast init failed";
        fast_->use_threads(threads_);
        if (!plain_->init_with_window(window_length, match_limit)) return ::testing::AssertionFailure() << "plain init failed";
        return started();
    }
    ::testing::AssertionResult init(std::uint8_t buffermode, std::uint8_t limitmode) {
        label_ = "buffermode " + std::to_string(buffermode) + ", limitmode " + std::to_string(limitmode);
        if (!fast_->init(buffermode, limitmode, tuning_)) return ::testing::AssertionFailure() << "fast init failed";
        fast_->use_threads(threads_);
        if (!plain_->init(buffermode, limitmode)) return ::testing::AssertionFailure() << "plain init failed";
        return started();
    }

    // Overwrites what the fast model has not written yet: the buffer above WINDOW_ORIGIN and the
    // guard bytes before position 0.
    void poison_unwritten(std::uint8_t (*byte_for)(std::uint32_t position)) {
        std::uint8_t* buffer = ModelInternals::window(*fast_).buffer;
        for (std::uint32_t p = WINDOW_ORIGIN + 1; p < ModelInternals::window(*fast_).end(); ++p) buffer[p] = byte_for(p);
        for (std::uint32_t g = 1; g <= WINDOW_FRONT_GUARD; ++g) *(buffer - g) = byte_for(g);
    }

    // Before init: the fast model is told the bytes that follow each one, as the encoder tells
    // it, up to the end of the current piece of `piece` bytes, and walks ahead from a window of
    // `from_positions` positions on.
    void walk_ahead(std::size_t piece, std::uint32_t from_positions) {
        piece_ = piece;
        tuning_.walk_ahead_from = from_positions;
    }
    // Before init: and takes the early walks on `threads` threads, as the encoder's model does
    // with as many (the test's own thread codes and finishes the walks). With more than one, the
    // crew delivers every walk it can take (see WalkCrew::deliver_every_walk), unless a crew
    // thread is held behind.
    void use_threads(std::uint32_t threads) {
        threads_ = threads;
        tuning_.crew_delivers_every_walk = threads > 1 && tuning_.crew_held_batch == WalkCrew::NONE;
    }
    // Before feeding: the bytes the fast model is told will follow differ, every `every` bytes,
    // from those that do follow (a caller that gives other bytes than it said): what the model
    // stored and walked ahead for them must give way to the bytes that come.
    void mislead_ahead(std::size_t every) { mislead_every_ = every; }

    // Before init: the fast model's links hold agreements up to `cap` only, and its chain-skip
    // table starts with 2^first_bits sets and grows up to 2^largest_bits (0, 0: as by default).
    void constrain(std::uint32_t cap, std::uint32_t first_bits, std::uint32_t largest_bits) {
        tuning_.link_agreement_cap = cap;
        tuning_.chain_skip_first_bits = first_bits;
        tuning_.chain_skip_largest_bits = largest_bits;
    }
    // Before init: a crew thread holds at this batch of the crew (see WalkCrew::held_batch).
    void hold_crew_at(std::uint32_t batch, std::uint32_t start = WalkCrew::NONE) {
        tuning_.crew_held_batch = batch;
        tuning_.crew_held_start = start;
        tuning_.crew_delivers_every_walk = false;
    }
    // Before init, after use_threads: the crew delivers what the scheduler lets it, as in a run.
    void schedule_freely() { tuning_.crew_delivers_every_walk = false; }
    // Walks the crew delivered: for a test that crosses the thread axis, above 0.
    std::uint64_t crew_walks() const { return ModelInternals::crew(*fast_).walks_delivered(); }
    const ContextModel& fast() const { return *fast_; }

    ::testing::AssertionResult feed(const std::uint8_t* data, std::size_t size) {
        std::vector<std::uint8_t> told;
        const std::uint8_t* ahead = data;
        if (mislead_every_ != 0) {
            told.assign(data, data + size);
            for (std::size_t j = mislead_every_ / 2; j < size; j += mislead_every_) told[j] ^= 0x5A;
            ahead = told.data();
        }
        for (std::size_t i = 0; i < size; ++i) {
            const std::uint8_t symbol = data[i];
            ++fed_;
            const std::uint32_t fast_rank = fast_->rank_of(symbol);
            const std::uint32_t plain_rank = plain_->rank_of(symbol);
            if (fast_rank != plain_rank) return diverged(symbol, "rank_of", fast_rank, plain_rank);
            // Both forms of update, alternately in each model.
            if (piece_ != 0) {
                const std::size_t piece_end = (i / piece_ + 1) * piece_;
                fast_->update(symbol, fast_rank, ahead + i + 1, ahead + (piece_end < size ? piece_end : size));
                plain_->update(symbol);
            } else if (fed_ % 2 == 0) {
                fast_->update(symbol, fast_rank);
                plain_->update(symbol);
            } else {
                fast_->update(symbol);
                plain_->update(symbol, plain_rank);
            }
            if (auto r = compare_state(symbol); !r) return r;
            const std::uint32_t position = write_position_of(*fast_);
            const bool rebuilt = position < last_position_;
            last_position_ = position;
            if (position + 1 > written_end_) written_end_ = position + 1;
            if (rebuilt || fed_ % deep_every_ == 0 || i + 1 == size) {
                if (auto r = compare_memory(symbol); !r) return r;
            }
        }
        return ::testing::AssertionSuccess();
    }

    std::uint64_t fed() const { return fed_; }

private:
    ::testing::AssertionResult started() {
        const std::uint32_t window_length = ModelInternals::window(*fast_).window_length;
        deep_every_ = window_length <= 64 ? 1 : window_length <= 4096 ? 64 : 65536;
        return compare_memory(0);
    }

    ::testing::AssertionResult diverged(std::uint8_t symbol, const std::string& field, std::uint64_t fast_value,
                                        std::uint64_t plain_value) const {
        std::ostringstream message;
        message << "fast and plain model diverged at byte #" << fed_ << " (input offset " << fed_ - 1 << ", value 0x"
                << std::hex << int{symbol} << std::dec << ") with " << label_ << ": " << field << " is " << fast_value
                << " in the fast model, " << plain_value << " in the plain one";
        return ::testing::AssertionFailure() << message.str();
    }

    ::testing::AssertionResult compare_state(std::uint8_t symbol) const {
        const auto check = [&](const char* field, std::uint64_t f, std::uint64_t p) {
            return f == p ? ::testing::AssertionSuccess() : diverged(symbol, field, f, p);
        };
        if (auto r = check("write_position", write_position_of(*fast_), plain_->write_position()); !r) return r;
        if (auto r = check("last_node", ModelInternals::tree(*fast_).last_node, plain_->last_node()); !r) return r;
        if (auto r = check("first", fast_->first(), plain_->first()); !r) return r;
        if (auto r = check("second", fast_->second(), plain_->second()); !r) return r;
        if (auto r = check("third", fast_->third(), plain_->third()); !r) return r;
        if (auto r = check("rank_context", fast_->rank_context(), plain_->rank_context()); !r) return r;
        if (auto r = check("longest_match_symbol", fast_->longest_match_symbol(), plain_->longest_match_symbol()); !r)
            return r;
        const std::uint8_t* f = fast_->rank_list();
        const std::uint8_t* p = plain_->rank_list();
        if (std::memcmp(f, p, 256) != 0) {
            for (std::uint32_t j = 0; j < 256; ++j)
                if (f[j] != p[j]) return diverged(symbol, "rank_list[" + std::to_string(j) + "]", f[j], p[j]);
        }
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult compare_memory(std::uint8_t symbol) const {
        const std::uint32_t end = ModelInternals::window(*fast_).end();
        const std::uint8_t* fb = ModelInternals::window(*fast_).buffer;
        const std::uint8_t* pb = plain_->buffer();
        // A model that walks ahead has stored the next bytes already, over what the positions
        // past the newest held before a rebuild (never read again before they are written).
        const std::uint32_t compared = piece_ != 0 ? write_position_of(*fast_) + 1 : written_end_;
        if (std::memcmp(fb, pb, compared) != 0) {
            for (std::uint32_t n = 0; n < compared; ++n)
                if (fb[n] != pb[n]) return diverged(symbol, "buffer[" + std::to_string(n) + "]", fb[n], pb[n]);
        }
        // The fast model's links also carry how far a child agrees with its parent; the children
        // themselves must be the plain model's.
        const ContextTree& tree = ModelInternals::tree(*fast_);
        const std::uint32_t* pg = plain_->greater_link();
        const std::uint32_t* pl = plain_->lesser_link();
        for (std::uint32_t n = 0; n < end; ++n) {
            if (tree.greater_child(n) != pg[n])
                return diverged(symbol, "greater_link[" + std::to_string(n) + "]", tree.greater_child(n), pg[n]);
            if (tree.lesser_child(n) != pl[n])
                return diverged(symbol, "lesser_link[" + std::to_string(n) + "]", tree.lesser_child(n), pl[n]);
        }
        return ::testing::AssertionSuccess();
    }

    std::unique_ptr<ContextModel> fast_ = std::make_unique<ContextModel>();
    std::unique_ptr<PlainContextModel> plain_ = std::make_unique<PlainContextModel>();
    std::string label_;
    std::uint64_t fed_ = 0;
    std::uint32_t deep_every_ = 1;
    std::size_t piece_ = 0;
    std::size_t mislead_every_ = 0;
    ModelTuning tuning_;
    std::uint32_t threads_ = 1;
    std::uint32_t last_position_ = WINDOW_ORIGIN;
    std::uint32_t written_end_ = WINDOW_ORIGIN + 1;
};

// ---- synthetic inputs -------------------------------------------------------------------------

constexpr std::size_t SYNTHETIC_SIZE = 12'000;

std::vector<std::uint8_t> long_runs() {
    Rng random(11);
    const std::uint8_t favourites[] = {0, 1, 2, 0x61, 0xFF};
    std::vector<std::uint8_t> out;
    while (out.size() < SYNTHETIC_SIZE) {
        const std::uint8_t value =
            random.below(2) == 0 ? favourites[random.below(sizeof favourites)] : static_cast<std::uint8_t>(random.next());
        const std::uint32_t length = 1 + (random.below(4) == 0 ? random.below(600) : random.below(12));
        out.insert(out.end(), length, value);
    }
    out.resize(SYNTHETIC_SIZE);
    return out;
}

// Counting 32-bit integers, across the carry into the top byte.
std::vector<std::uint8_t> counting_integers(bool big_endian, std::size_t size = SYNTHETIC_SIZE,
                                            std::uint32_t first = 0x00FFFE00) {
    std::vector<std::uint8_t> out;
    for (std::uint32_t n = first; out.size() < size; ++n)
        for (int b = 0; b < 4; ++b) out.push_back(static_cast<std::uint8_t>(n >> (8 * (big_endian ? 3 - b : b))));
    return out;
}

// A period of three, then one of seven with a byte changed now and then.
std::vector<std::uint8_t> short_period() {
    Rng random(3);
    std::vector<std::uint8_t> out;
    while (out.size() < SYNTHETIC_SIZE / 2) out.push_back(static_cast<std::uint8_t>("xyz"[out.size() % 3]));
    const std::uint8_t seven[] = {0x10, 0x01, 0xF0, 0x10, 0x00, 0x7F, 0x10};
    while (out.size() < SYNTHETIC_SIZE) {
        std::uint8_t b = seven[out.size() % 7];
        if (random.below(300) == 0) b = static_cast<std::uint8_t>(random.next());
        out.push_back(b);
    }
    return out;
}

// Records of a little-endian row number and twelve blanks: keys arrive sorted, so the tree grows
// long chains that walks cross without comparing, and stretches of them get skipped.
std::vector<std::uint8_t> records_with_field(std::size_t size, std::size_t field, std::uint32_t first_row = 0) {
    std::vector<std::uint8_t> out;
    for (std::uint32_t row = first_row; out.size() < size; ++row) {
        for (int b = 0; b < 4; ++b) out.push_back(static_cast<std::uint8_t>(row >> (8 * b)));
        out.insert(out.end(), field, ' ');
    }
    out.resize(size);
    return out;
}

std::vector<std::uint8_t> records(std::size_t size = SYNTHETIC_SIZE) { return records_with_field(size, 12); }

// A counter written out in binary digits, one byte 0 or 1 each: with two symbols the three
// predictions can never all differ.
std::vector<std::uint8_t> binary_digits() {
    std::vector<std::uint8_t> out;
    for (std::uint32_t n = 0; out.size() < SYNTHETIC_SIZE; ++n) {
        for (int b = 11; b >= 0; --b) out.push_back(static_cast<std::uint8_t>((n >> b) & 1));
        out.insert(out.end(), 4, 0);
    }
    out.resize(SYNTHETIC_SIZE);
    return out;
}

// Sorted keys of other shapes: records whose row number is big-endian (the tree then holds one
// sorted chain per value of its low byte), 64-bit counters, and records whose keys close in from
// both ends (the walk turns at every node of the chain).
std::vector<std::uint8_t> records_big_endian(std::size_t size) {
    std::vector<std::uint8_t> out;
    for (std::uint32_t row = 0; out.size() < size; ++row) {
        for (int b = 3; b >= 0; --b) out.push_back(static_cast<std::uint8_t>(row >> (8 * b)));
        out.insert(out.end(), 12, ' ');
    }
    out.resize(size);
    return out;
}

std::vector<std::uint8_t> counting_u64(std::size_t size) {
    std::vector<std::uint8_t> out;
    for (std::uint64_t n = 0xFFF0; out.size() < size; ++n)
        for (int b = 0; b < 8; ++b) out.push_back(static_cast<std::uint8_t>(n >> (8 * b)));
    out.resize(size);
    return out;
}

std::vector<std::uint8_t> converging_records(std::size_t size) {
    std::vector<std::uint8_t> out;
    for (std::uint32_t i = 0; out.size() < size; ++i) {
        const std::uint32_t key = i % 2 == 0 ? i / 2 : 0xFFFFFFFFu - i / 2;
        for (int b = 0; b < 4; ++b) out.push_back(static_cast<std::uint8_t>(key >> (8 * b)));
        out.insert(out.end(), 12, ' ');
    }
    out.resize(size);
    return out;
}

// Two 32-bit little-endian counters side by side, one counting up from 0xFF00 and one down from
// 0xFFFF00FF: where the keys of both meet at one depth they close in on the walk's byte from both
// sides, and the walk turns one way at some nodes of a chain and the other way at others.
std::vector<std::uint8_t> interleaved_counters_from(std::uint32_t first, std::size_t size) {
    std::vector<std::uint8_t> out;
    for (std::uint32_t n = first; out.size() < size; ++n) {
        for (int b = 0; b < 4; ++b) out.push_back(static_cast<std::uint8_t>(n >> (8 * b)));
        for (int b = 0; b < 4; ++b) out.push_back(static_cast<std::uint8_t>(~n >> (8 * b)));
    }
    out.resize(size);
    return out;
}

std::vector<std::uint8_t> interleaved_counters(std::size_t size) { return interleaved_counters_from(0xFF00, size); }

// The same from 0: the low byte of one counter starts the suffixes of both, the nodes of the two
// alternate along the walks' paths, and a walk turns one way at its own counter's nodes and the
// other way at the others.
std::vector<std::uint8_t> interleaved_counters_from_zero(std::size_t size) { return interleaved_counters_from(0, size); }

// Bytes a and b at random: two symbols, no order.
std::vector<std::uint8_t> two_symbols(std::size_t size) {
    Rng random(17);
    std::vector<std::uint8_t> out(size);
    for (auto& b : out) b = random.below(2) == 0 ? 'a' : 'b';
    return out;
}

enum class Pattern {
    long_runs, counting_le, counting_be, random, short_period, records, binary_digits,
    records_be, counting_u64, converging, two_symbols
};

constexpr Pattern ALL_PATTERNS[] = {
    Pattern::long_runs,    Pattern::counting_le, Pattern::counting_be, Pattern::random,
    Pattern::short_period, Pattern::records,     Pattern::binary_digits, Pattern::records_be,
    Pattern::counting_u64, Pattern::converging,  Pattern::two_symbols};

const std::vector<std::uint8_t>& input_of(Pattern pattern) {
    static const std::vector<std::uint8_t> inputs[] = {
        long_runs(), counting_integers(false), counting_integers(true), tovix_test::random_bytes(SYNTHETIC_SIZE, 5),
        short_period(), records(), binary_digits(), records_big_endian(SYNTHETIC_SIZE), counting_u64(SYNTHETIC_SIZE),
        converging_records(SYNTHETIC_SIZE), two_symbols(SYNTHETIC_SIZE)};
    return inputs[static_cast<int>(pattern)];
}

const char* name_of(Pattern pattern) {
    switch (pattern) {
        case Pattern::long_runs: return "LongRuns";
        case Pattern::counting_le: return "CountingLE";
        case Pattern::counting_be: return "CountingBE";
        case Pattern::random: return "Random";
        case Pattern::short_period: return "ShortPeriod";
        case Pattern::records: return "Records";
        case Pattern::binary_digits: return "BinaryDigits";
        case Pattern::records_be: return "RecordsBE";
        case Pattern::counting_u64: return "CountingU64";
        case Pattern::converging: return "Converging";
        case Pattern::two_symbols: return "TwoSymbols";
    }
    return "";
}

using SyntheticCase = std::tuple<Pattern, std::uint32_t, std::uint32_t>;  // input, window, match limit

std::string synthetic_case_name(const ::testing::TestParamInfo<SyntheticCase>& param_info) {
    return std::string(name_of(std::get<0>(param_info.param))) + "_Window" +
           std::to_string(std::get<1>(param_info.param)) + "_Limit" + std::to_string(std::get<2>(param_info.param));
}

class FastAgainstPlainSynthetic : public ::testing::TestWithParam<SyntheticCase> {};

TEST_P(FastAgainstPlainSynthetic, AgreeAfterEveryByte) {
    const auto [pattern, window_length, match_limit] = GetParam();
    const std::vector<std::uint8_t>& input = input_of(pattern);
    Lockstep lockstep;
    ASSERT_TRUE(lockstep.init_with_window(window_length, match_limit));
    EXPECT_TRUE(lockstep.feed(input.data(), input.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, FastAgainstPlainSynthetic,
    ::testing::Combine(::testing::ValuesIn(ALL_PATTERNS),
                       ::testing::Values(8u, 16u, 64u, 4096u), ::testing::Values(0u, 1u, 2u, 64u, 256u)),
    synthetic_case_name);

// ---- walking ahead --------------------------------------------------------------------------

// The encoder's model walks ahead for the bytes it will be given next; the walks must come out as
// the ones taken at each byte's turn, through rebuilds, runs and the ends of the pieces the input
// comes in.
using AheadCase = std::tuple<Pattern, std::uint32_t, std::uint32_t, std::size_t>;  // ..., piece length

std::string ahead_case_name(const ::testing::TestParamInfo<AheadCase>& param_info) {
    return std::string(name_of(std::get<0>(param_info.param))) + "_Window" +
           std::to_string(std::get<1>(param_info.param)) + "_Limit" + std::to_string(std::get<2>(param_info.param)) +
           "_Pieces" + std::to_string(std::get<3>(param_info.param));
}

class FastWalkingAheadAgainstPlain : public ::testing::TestWithParam<AheadCase> {};

TEST_P(FastWalkingAheadAgainstPlain, AgreeAfterEveryByte) {
    const auto [pattern, window_length, match_limit, piece] = GetParam();
    const std::vector<std::uint8_t>& input = input_of(pattern);
    Lockstep lockstep;
    lockstep.walk_ahead(piece, 0);
    ASSERT_TRUE(lockstep.init_with_window(window_length, match_limit));
    EXPECT_TRUE(lockstep.feed(input.data(), input.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, FastWalkingAheadAgainstPlain,
    ::testing::Combine(::testing::ValuesIn(ALL_PATTERNS),
                       ::testing::Values(16u, 64u, 4096u), ::testing::Values(0u, 2u, 64u, 256u),
                       ::testing::Values(std::size_t{5}, std::size_t{1024})),
    ahead_case_name);

// The same on 2, 4 and 8 threads, with every walk the crew can take delivered by it, where the
// crew starts: 256 bytes known ahead and room for them in the window (windows of 4096 and 1 MiB,
// the second without rebuilds, in pieces of 1024 bytes and whole).
// ..., window, match limit, piece length, threads
using CrewCase = std::tuple<Pattern, std::uint32_t, std::uint32_t, std::size_t, std::uint32_t>;

std::string crew_case_name(const ::testing::TestParamInfo<CrewCase>& param_info) {
    return std::string(name_of(std::get<0>(param_info.param))) + "_Window" +
           std::to_string(std::get<1>(param_info.param)) + "_Limit" + std::to_string(std::get<2>(param_info.param)) +
           "_Pieces" + std::to_string(std::get<3>(param_info.param)) + "_Threads" +
           std::to_string(std::get<4>(param_info.param));
}

class FastCrewAgainstPlain : public ::testing::TestWithParam<CrewCase> {};

TEST_P(FastCrewAgainstPlain, AgreeAfterEveryByte) {
    const auto [pattern, window_length, match_limit, piece, threads] = GetParam();
    const std::vector<std::uint8_t>& input = input_of(pattern);
    Lockstep lockstep;
    lockstep.walk_ahead(piece, 0);
    lockstep.use_threads(threads);
    ASSERT_TRUE(lockstep.init_with_window(window_length, match_limit));
    EXPECT_TRUE(lockstep.feed(input.data(), input.size()));
    EXPECT_GT(lockstep.crew_walks(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, FastCrewAgainstPlain,
    ::testing::Combine(::testing::ValuesIn(ALL_PATTERNS), ::testing::Values(4096u, 1u << 20),
                       ::testing::Values(0u, 2u, 64u, 256u), ::testing::Values(std::size_t{1024}, SYNTHETIC_SIZE),
                       ::testing::Values(2u, 4u, 8u)),
    crew_case_name);

// A caller may give the model other bytes than it said would follow (the incremental door's caller
// may change what the encoder did not take yet): whatever was stored and walked ahead for the bytes
// told, by the model's own look-ahead or by its crew, gives way to the bytes that come.
class FastToldOtherBytesAhead : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(FastToldOtherBytesAhead, AgreesWithPlainOnTheBytesThatCome) {
    const std::uint32_t threads = GetParam();
    const std::vector<std::uint8_t> text = tovix_test::corpus_sample("dickens", 1 << 16);
    ASSERT_EQ(text.size(), 1u << 16) << "dickens from " << tovix_test::corpus_description();
    const std::vector<std::uint8_t> chains = records(1 << 15);
    for (const std::vector<std::uint8_t>* input : {&text, &chains}) {
        for (const std::size_t every : {std::size_t{3}, std::size_t{997}}) {
            SCOPED_TRACE(testing::Message() << input->size() << " bytes, told wrongly every " << every);
            Lockstep lockstep;
            lockstep.walk_ahead(65536, 0);
            lockstep.use_threads(threads);
            lockstep.mislead_ahead(every);
            ASSERT_TRUE(lockstep.init_with_window(1u << 20, 32));
            EXPECT_TRUE(lockstep.feed(input->data(), input->size()));
            // Told wrongly every few bytes, the crew pauses before its threads get a batch.
            if (threads > 1 && every > 2 * WalkCrew::BATCH) {
                EXPECT_GT(lockstep.crew_walks(), 0u);
            }
        }
    }
}

std::string walkers_case_name(const ::testing::TestParamInfo<std::uint32_t>& param_info) {
    return "Threads" + std::to_string(param_info.param);
}

INSTANTIATE_TEST_SUITE_P(Walkers, FastToldOtherBytesAhead, ::testing::Values(1u, 2u, 4u, 8u), walkers_case_name);

// A crew thread that the system leaves behind, holding a batch of the ring while the model's thread
// goes on around the ring twice: its room must not be handed out again before it has finished
// (one thread at most writes a room, which debug builds and the sanitizer runs assert), and the
// model must still agree with the plain one.
TEST(FastWithACrewThreadLeftBehind, NoRoomIsWrittenByTwoThreadsAndTheModelAgrees) {
    const std::vector<std::uint8_t> text = tovix_test::corpus_sample("dickens", 1 << 18);
    ASSERT_EQ(text.size(), 1u << 18) << "dickens from " << tovix_test::corpus_description();
    for (const std::uint32_t held : {5u, 40u}) {
        SCOPED_TRACE(testing::Message() << "batch " << held << " held");
        Lockstep lockstep;
        lockstep.walk_ahead(text.size(), 0);
        lockstep.use_threads(4);
        lockstep.hold_crew_at(held);
        ASSERT_TRUE(lockstep.init_with_window(1u << 20, 32));
        EXPECT_TRUE(lockstep.feed(text.data(), text.size()));
        const WalkCrew& crew = ModelInternals::crew(lockstep.fast());
        EXPECT_EQ(crew.holds(), 1u);
        EXPECT_GT(crew.walks_delivered(), 0u);
    }
    // The same in the crew's second start, after a first one shorter than the ring (told wrongly
    // at byte 6,000, then every 12,000), which walked the same batch: what a room's thread
    // finished in the first start says nothing of the second.
    Lockstep lockstep;
    lockstep.walk_ahead(text.size(), 0);
    lockstep.use_threads(4);
    lockstep.mislead_ahead(12'000);
    lockstep.hold_crew_at(5, 2);
    ASSERT_TRUE(lockstep.init_with_window(1u << 20, 32));
    EXPECT_TRUE(lockstep.feed(text.data(), text.size()));
    const WalkCrew& crew = ModelInternals::crew(lockstep.fast());
    EXPECT_EQ(crew.holds(), 1u);
    EXPECT_GT(crew.starts(), 2u);
}

// Told the whole input ahead, with every walk delivered, the model's thread walks the first batch
// of a start itself (nothing is handed out before it) and the last, which the bytes told do not
// fill, and leaves every other to the crew, around the ring many times: a batch it claimed itself
// must not hold up the room it leaves (the crew would then deliver less and less).
TEST(FastWithEveryCrewWalkDelivered, TheCrewTakesEveryBatchButTheFirstAndTheLast) {
    const std::vector<std::uint8_t> text = tovix_test::corpus_sample("dickens", 1 << 18);
    ASSERT_EQ(text.size(), 1u << 18) << "dickens from " << tovix_test::corpus_description();
    for (const std::uint32_t threads : {2u, 8u}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        Lockstep lockstep;
        lockstep.walk_ahead(text.size(), 0);
        lockstep.use_threads(threads);
        ASSERT_TRUE(lockstep.init_with_window(1u << 20, 32));
        EXPECT_TRUE(lockstep.feed(text.data(), text.size()));
        const WalkCrew& crew = ModelInternals::crew(lockstep.fast());
        EXPECT_EQ(crew.starts(), 1u);
        EXPECT_LE(crew.own_batches(), 2u);
        EXPECT_GT(lockstep.crew_walks(), text.size() / 2);
    }
}

// The crew as a run has it, delivering what the scheduler lets it and the model's thread walking
// the rest: what the model's thread reads of a walk only once its position shows ready, and the
// rooms it hands out again, under the orderings a run relies on (the ThreadSanitizer workflow runs
// these; the walks delivered depend on the scheduler, so they are not counted).
class FastCrewScheduledFreely : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(FastCrewScheduledFreely, AgreesWithPlain) {
    const std::uint32_t threads = GetParam();
    const std::vector<std::uint8_t> text = tovix_test::corpus_sample("dickens", 1 << 19);
    ASSERT_EQ(text.size(), 1u << 19) << "dickens from " << tovix_test::corpus_description();
    Lockstep lockstep;
    lockstep.walk_ahead(65536, 0);
    lockstep.use_threads(threads);
    lockstep.schedule_freely();
    ASSERT_TRUE(lockstep.init_with_window(1u << 17, 32));
    EXPECT_TRUE(lockstep.feed(text.data(), text.size()));
}

INSTANTIATE_TEST_SUITE_P(Walkers, FastCrewScheduledFreely, ::testing::Values(2u, 4u, 8u), walkers_case_name);

// ---- long sorted chains ------------------------------------------------------------------------

// Sorted keys in windows that hold thousands of records: chains long enough for the shortcuts over
// stretches of nodes that agree alike (recorded, jumped, lengthened as the chain grows, and lost
// at every rebuild, which comes in the middle of the chains), directly and walking ahead.
struct ChainCase {
    const char* name;
    std::vector<std::uint8_t> (*generate)(std::size_t);
    std::uint32_t match_limit;
    bool walk_ahead;
    std::uint32_t link_cap = 0;    // links hold agreements up to this (0: all)
    bool small_table = false;      // the chain-skip table starts at 2 sets and must grow
    std::uint32_t threads = 1;     // walking ahead on this many threads
};

// A table of 2 sets that may grow to 64.
constexpr std::uint32_t SMALL_TABLE_BITS = 1;
constexpr std::uint32_t SMALL_TABLE_LARGEST_BITS = 6;

std::vector<std::uint8_t> counting_u32(std::size_t size) { return counting_integers(false, size, 0xFF00); }

// Records whose constant field outlasts the compared length: every walk inside the field ties with
// the oldest record there, whose next byte is the field's too, so the predictions only ever see two
// symbols and keep equal entries for good, while the chains of rows grow as long as the window.
std::vector<std::uint8_t> records_with_long_field(std::size_t size) { return records_with_field(size, 60); }

// The same with row numbers whose third byte goes up a third of the way in: at limit 8 the walks
// of the first blank then cross the whole chain of the rows before in fewer bytes than the walks
// that recorded it, which saw a zero after one of its rows, on predictions that hold two zeros.
std::vector<std::uint8_t> records_past_third_byte(std::size_t size) {
    return records_with_field(size, 60, 0x10000 - 300);
}

void PrintTo(const ChainCase& c, std::ostream* out) {
    *out << c.name << ", match limit " << c.match_limit << (c.walk_ahead ? ", walking ahead" : "");
    if (c.link_cap != 0) *out << ", link agreements capped at " << c.link_cap;
    if (c.small_table) *out << ", small chain-skip table";
    if (c.threads != 1) *out << ", " << c.threads << " threads";
}

std::string chain_case_name(const ::testing::TestParamInfo<ChainCase>& param_info) {
    const ChainCase& c = param_info.param;
    return std::string(c.name) + "_Limit" + std::to_string(c.match_limit) + (c.walk_ahead ? "_WalkingAhead" : "") +
           (c.link_cap != 0 ? "_Cap" + std::to_string(c.link_cap) : "") + (c.small_table ? "_SmallTable" : "") + (c.threads != 1 ? "_Threads" + std::to_string(c.threads) : "");
}

class FastAgainstPlainOnLongChains : public ::testing::TestWithParam<ChainCase> {};

TEST_P(FastAgainstPlainOnLongChains, AgreeAfterEveryByte) {
    const ChainCase c = GetParam();
    const std::vector<std::uint8_t> input = c.generate(60'000);
    Lockstep lockstep;
    if (c.walk_ahead) lockstep.walk_ahead(1024, 0);
    lockstep.use_threads(c.threads);
    lockstep.constrain(c.link_cap, c.small_table ? SMALL_TABLE_BITS : 0, c.small_table ? SMALL_TABLE_LARGEST_BITS : 0);
    ASSERT_TRUE(lockstep.init_with_window(16384, c.match_limit));
    EXPECT_TRUE(lockstep.feed(input.data(), input.size()));
    // The table must have filled and grown for these cases to show anything about growing.
    if (c.small_table) {
        EXPECT_GT(ModelInternals::chain_skips(lockstep.fast()).set_bits, SMALL_TABLE_BITS);
    }
    if (c.threads > 1) {
        EXPECT_GT(lockstep.crew_walks(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, FastAgainstPlainOnLongChains,
    ::testing::Values(ChainCase{"RecordsLE", records, 64, false},
                      ChainCase{"RecordsLE", records, 256, true},
                      ChainCase{"RecordsBE", records_big_endian, 64, false},
                      ChainCase{"RecordsBE", records_big_endian, 8, true},
                      ChainCase{"CountingU32", counting_u32, 64, false}, ChainCase{"CountingU32", counting_u32, 4, true},
                      ChainCase{"CountingU64", counting_u64, 64, true}, ChainCase{"CountingU64", counting_u64, 256, false},
                      ChainCase{"Converging", converging_records, 64, false},
                      ChainCase{"Converging", converging_records, 64, true},
                      ChainCase{"TwoSymbols", two_symbols, 64, true},
                      ChainCase{"InterleavedCounters", interleaved_counters, 64, false},
                      ChainCase{"InterleavedCounters", interleaved_counters, 8, true},
                      ChainCase{"LongField", records_with_long_field, 32, false},
                      ChainCase{"LongField", records_with_long_field, 8, true},
                      ChainCase{"PastThirdByte", records_past_third_byte, 8, false},
                      ChainCase{"PastThirdByte", records_past_third_byte, 8, true},
                      ChainCase{"InterleavedFromZero", interleaved_counters_from_zero, 64, false},
                      ChainCase{"InterleavedFromZero", interleaved_counters_from_zero, 8, true},
                      // Links that hold only a lower bound of long agreements, as in windows from
                      // 32 MiB on, and a chain-skip table that fills and grows.
                      ChainCase{"RecordsLE", records, 64, false, 7, true},
                      ChainCase{"RecordsLE", records, 256, true, 31, false},
                      ChainCase{"RecordsBE", records_big_endian, 64, true, 31, true},
                      ChainCase{"CountingU32", counting_u32, 64, false, 3, true},
                      ChainCase{"CountingU64", counting_u64, 256, true, 15, true},
                      ChainCase{"Converging", converging_records, 64, true, 7, false},
                      ChainCase{"InterleavedCounters", interleaved_counters, 256, true, 7, true},
                      ChainCase{"TwoSymbols", two_symbols, 64, false, 1, false},
                      // Walking ahead on more threads, which follow chains node by node where the
                      // walk at its turn would try a skip, up to 256 nodes.
                      ChainCase{"RecordsBE", records_big_endian, 8, true, 0, false, 4},
                      ChainCase{"CountingU64", counting_u64, 64, true, 0, false, 2},
                      ChainCase{"InterleavedCounters", interleaved_counters, 8, true, 0, false, 4},
                      ChainCase{"LongField", records_with_long_field, 8, true, 0, false, 4},
                      ChainCase{"RecordsLE", records, 256, true, 31, false, 4}),
    chain_case_name);

// ---- capped link agreements -------------------------------------------------------------------

// From buffermode 3 on, a link's position takes so many bits that the agreement above it is
// capped below the longest match limits' compared lengths (255 at buffermode 3, 63 at buffermode
// 5): a capped link only gives a lower bound, and walks down it must compare on from there.
using CappedCase = std::tuple<Pattern, std::uint8_t, std::uint8_t>;  // input, buffermode, limitmode

std::string capped_case_name(const ::testing::TestParamInfo<CappedCase>& param_info) {
    return std::string(name_of(std::get<0>(param_info.param))) + "_BufferMode" +
           std::to_string(std::get<1>(param_info.param)) + "_LimitMode" + std::to_string(std::get<2>(param_info.param));
}

class FastAgainstPlainCappedLinks : public ::testing::TestWithParam<CappedCase> {};

TEST_P(FastAgainstPlainCappedLinks, AgreeAfterEveryByte) {
    const auto [pattern, buffermode, limitmode] = GetParam();
    const std::vector<std::uint8_t>& input = input_of(pattern);
    Lockstep lockstep;
    ASSERT_TRUE(lockstep.init(buffermode, limitmode));
    EXPECT_TRUE(lockstep.feed(input.data(), input.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, FastAgainstPlainCappedLinks,
    ::testing::Values(CappedCase{Pattern::records, 3, 9}, CappedCase{Pattern::long_runs, 3, 9},
                      CappedCase{Pattern::short_period, 3, 9}, CappedCase{Pattern::records, 3, 6},
                      CappedCase{Pattern::counting_le, 3, 6}, CappedCase{Pattern::records, 5, 7},
                      CappedCase{Pattern::long_runs, 5, 9}, CappedCase{Pattern::counting_le, 5, 9}),
    capped_case_name);

// ---- large groups in a rebuild ---------------------------------------------------------------

// Rows of a 10-digit counter, 60 blanks and a newline, in windows large enough that a rebuild
// sorts groups of more than 4,096 positions, most of them one suffix at full length, which are
// split three ways around their youngest position's suffix. 16,384 positions at match limit 32 is
// the smallest window that shows a fault in that split (8,192 shows none at any limit); the
// second case is the first at limit 16.
struct LargeRebuildCase {
    std::uint32_t window_length;
    std::uint32_t match_limit;
    std::size_t size;
};

void PrintTo(const LargeRebuildCase& c, std::ostream* out) {
    *out << "window " << c.window_length << ", match limit " << c.match_limit << ", " << c.size << " bytes";
}

class FastAgainstPlainLargeRebuild : public ::testing::TestWithParam<LargeRebuildCase> {};

TEST_P(FastAgainstPlainLargeRebuild, AgreeAfterEveryByte) {
    const LargeRebuildCase c = GetParam();
    std::vector<std::uint8_t> input;
    for (std::uint64_t n = 1'000'000'000; input.size() < c.size; ++n) {
        const std::string row = std::to_string(n) + std::string(60, ' ') + "\n";
        input.insert(input.end(), row.begin(), row.end());
    }
    input.resize(c.size);
    Lockstep lockstep;
    ASSERT_TRUE(lockstep.init_with_window(c.window_length, c.match_limit));
    EXPECT_TRUE(lockstep.feed(input.data(), input.size()));
}

INSTANTIATE_TEST_SUITE_P(Rows, FastAgainstPlainLargeRebuild,
                         ::testing::Values(LargeRebuildCase{16384, 32, 50'000}, LargeRebuildCase{65536, 16, 100'000}),
                         [](const ::testing::TestParamInfo<LargeRebuildCase>& row) {
                             return "Window" + std::to_string(row.param.window_length) + "_Limit" +
                                    std::to_string(row.param.match_limit);
                         });

// ---- unwritten memory -------------------------------------------------------------------------

using PoisonCase = std::tuple<Pattern, std::uint32_t, std::uint32_t, int>;  // ..., poison pattern

std::uint8_t poison_all_ones(std::uint32_t) { return 0xFF; }
std::uint8_t poison_middle(std::uint32_t) { return 0x80; }
std::uint8_t poison_scrambled(std::uint32_t p) { return static_cast<std::uint8_t>((p * 131u + 7u) ^ (p >> 8)); }

std::string poison_case_name(const ::testing::TestParamInfo<PoisonCase>& param_info) {
    static const char* const poison_names[] = {"AllOnes", "Middle", "Scrambled"};
    return std::string(name_of(std::get<0>(param_info.param))) + "_Window" +
           std::to_string(std::get<1>(param_info.param)) + "_Limit" + std::to_string(std::get<2>(param_info.param)) +
           "_" + poison_names[std::get<3>(param_info.param)];
}

class FastWithPoisonedWindow : public ::testing::TestWithParam<PoisonCase> {};

TEST_P(FastWithPoisonedWindow, AgreesWithThePrimedPlainModel) {
    const auto [pattern, window_length, match_limit, poison] = GetParam();
    std::uint8_t (*const poisons[])(std::uint32_t) = {poison_all_ones, poison_middle, poison_scrambled};
    const std::vector<std::uint8_t>& input = input_of(pattern);
    Lockstep lockstep;
    ASSERT_TRUE(lockstep.init_with_window(window_length, match_limit));
    lockstep.poison_unwritten(poisons[poison]);
    EXPECT_TRUE(lockstep.feed(input.data(), input.size()));
    Lockstep ahead;
    ahead.walk_ahead(1024, 0);
    ASSERT_TRUE(ahead.init_with_window(window_length, match_limit));
    ahead.poison_unwritten(poisons[poison]);
    EXPECT_TRUE(ahead.feed(input.data(), input.size())) << "walking ahead";
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, FastWithPoisonedWindow,
    ::testing::Combine(::testing::Values(Pattern::long_runs, Pattern::random, Pattern::short_period),
                       ::testing::Values(8u, 64u, 4096u), ::testing::Values(0u, 2u, 256u), ::testing::Values(0, 1, 2)),
    poison_case_name);

// ---- the corpus files (or their generated stand-ins) ---------------------------------------------

struct CorpusCase {
    const char* file;
    std::size_t size;
    std::uint32_t window_length;  // 0: the window of the buffermode
    std::uint8_t buffermode;
    std::uint8_t limitmode;
    bool walk_ahead = false;      // as the encoder's model does, in pieces of 1024 bytes
    std::uint32_t threads = 1;    // walking ahead on this many threads, in pieces of 64 KiB
};

void PrintTo(const CorpusCase& c, std::ostream* out) {
    *out << c.file << ", " << c.size << " bytes, "
         << (c.window_length == 0 ? "buffermode " + std::to_string(c.buffermode) : "window " + std::to_string(c.window_length))
         << ", limitmode " << int{c.limitmode} << (c.threads != 1 ? ", " + std::to_string(c.threads) + " threads" : "");
}

std::string corpus_case_name(const ::testing::TestParamInfo<CorpusCase>& param_info) {
    const CorpusCase& c = param_info.param;
    return std::string(c.file) + "_" +
           (c.window_length == 0 ? "BufferMode" + std::to_string(c.buffermode) : "Window" + std::to_string(c.window_length)) +
           "_LimitMode" + std::to_string(c.limitmode) + (c.walk_ahead ? "_WalkingAhead" : "") +
           (c.threads != 1 ? "_Threads" + std::to_string(c.threads) : "");
}

class FastAgainstPlainOnCorpus : public ::testing::TestWithParam<CorpusCase> {};

TEST_P(FastAgainstPlainOnCorpus, AgreeAfterEveryByte) {
    const CorpusCase c = GetParam();
    const std::vector<std::uint8_t> input = tovix_test::corpus_sample(c.file, c.size);
    ASSERT_EQ(input.size(), c.size) << c.file << " from " << tovix_test::corpus_description() << " is missing or short";
    Lockstep lockstep;
    // Small windows walk ahead from the start; buffermode 0 once its tree has outgrown the
    // second-level cache, across its rebuilds.
    if (c.walk_ahead) lockstep.walk_ahead(c.threads != 1 ? 65536 : 1024, c.window_length == 0 ? 1u << 17 : 0);
    lockstep.use_threads(c.threads);
    if (c.window_length == 0) {
        ASSERT_TRUE(lockstep.init(c.buffermode, c.limitmode));
    } else {
        ASSERT_TRUE(lockstep.init_with_window(c.window_length, match_limit_for(c.limitmode)));
    }
    EXPECT_TRUE(lockstep.feed(input.data(), input.size()));
    if (c.threads > 1) {
        EXPECT_GT(lockstep.crew_walks(), 0u);
    }
}

// Long stretches of one file over small windows and every match limit, a slice of every file at
// the default modes and at -b3 -l6, and some of these walking ahead as the encoder's model does.
INSTANTIATE_TEST_SUITE_P(
    Files, FastAgainstPlainOnCorpus,
    ::testing::Values(CorpusCase{"dickens", 2'000'000, 65536, 0, 2}, CorpusCase{"dickens", 2'000'000, 65536, 0, 7},
                      CorpusCase{"dickens", 1'000'000, 65536, 0, 9}, CorpusCase{"dickens", 3'000'000, 0, 0, 7},
                      CorpusCase{"ooffice", 1'000'000, 65536, 0, 4}, CorpusCase{"ooffice", 160'000, 0, 0, 7},
                      CorpusCase{"reymont", 160'000, 0, 0, 7}, CorpusCase{"xml", 160'000, 0, 0, 7},
                      CorpusCase{"dickens", 160'000, 0, 3, 6}, CorpusCase{"ooffice", 160'000, 0, 3, 6},
                      CorpusCase{"reymont", 160'000, 0, 3, 6}, CorpusCase{"xml", 160'000, 0, 3, 6},
                      CorpusCase{"dickens", 2'000'000, 65536, 0, 7, true}, CorpusCase{"ooffice", 1'000'000, 65536, 0, 9, true},
                      CorpusCase{"xml", 400'000, 65536, 0, 6, true}, CorpusCase{"dickens", 3'000'000, 0, 0, 7, true},
                      CorpusCase{"dickens", 2'000'000, 65536, 0, 7, true, 2},
                      CorpusCase{"ooffice", 1'000'000, 65536, 0, 9, true, 4},
                      CorpusCase{"xml", 400'000, 65536, 0, 6, true, 4}, CorpusCase{"reymont", 1'000'000, 0, 3, 6, true, 4},
                      CorpusCase{"dickens", 3'000'000, 0, 0, 7, true, 4}),
    corpus_case_name);

}  // namespace
}  // namespace tovix
