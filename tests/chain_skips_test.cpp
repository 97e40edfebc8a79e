// The chain-skip table as a cache: what it keeps, when it grows, what a clear leaves. Whether the
// walks that use it stay exact is the differential tests' job.
#include "model/chain_skips.h"

#include "model/prediction_list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tovix {
namespace {

ChainSkip stretch_from(std::uint32_t start, bool greater) {
    ChainSkip skip;
    skip.start = start;
    skip.end = start + 1000;
    skip.greater = greater ? 1 : 0;
    skip.depth = 5;
    skip.distinct = 1;
    skip.recent[0] = static_cast<std::uint8_t>(start);
    return skip;
}

// A stretch that offered one or two distinct candidates, in any order and runs, replays in a few
// promotions what all its offers do to any predictions, equal entries included.
TEST(ChainSkip, AFewPromotionsReplayOffersOfOneOrTwoCandidates) {
    constexpr std::uint32_t a = 'a';
    constexpr std::uint32_t b = 'b';
    std::vector<PredictionList> starts;
    for (std::uint32_t i = 0; i < 64; ++i) starts.push_back({'a' + i % 4, 'a' + i / 4 % 4, 'a' + i / 16});
    std::uint32_t sequences = 0;
    for (std::uint32_t length = 2; length <= 10; ++length) {
        for (std::uint32_t bits = 0; bits < (1u << length); ++bits) {
            ChainSkip stretch;
            std::vector<std::uint32_t> offers;
            for (std::uint32_t i = 0; i < length; ++i) {
                offers.push_back((bits >> i & 1) != 0 ? b : a);
                stretch.offer(static_cast<std::uint8_t>(offers.back()));
            }
            ASSERT_LE(stretch.distinct, 2u);
            sequences += 1;
            for (const PredictionList& start : starts) {
                PredictionList all = start;
                for (const std::uint32_t symbol : offers) all.promote(symbol);
                PredictionList replayed = start;
                stretch.replay_few([&](std::uint8_t symbol) { replayed.promote(symbol); });
                ASSERT_EQ((std::vector<std::uint32_t>{replayed.first, replayed.second, replayed.third}),
                          (std::vector<std::uint32_t>{all.first, all.second, all.third}))
                    << "offers " << std::string(offers.begin(), offers.end()) << " from " << char(start.first)
                    << char(start.second) << char(start.third);
            }
        }
    }
    EXPECT_EQ(sequences, 2044u);
}

// A third distinct candidate keeps the last three in order of last offer.
TEST(ChainSkip, ThreeCandidatesKeepTheirOrderOfLastOffer) {
    ChainSkip stretch;
    for (const char c : std::string("aabbacbba")) stretch.offer(static_cast<std::uint8_t>(c));
    EXPECT_EQ(stretch.distinct, 3u);
    EXPECT_EQ(std::string(stretch.recent.begin(), stretch.recent.end()), "abc");
}

TEST(ChainSkips, TheTableStartsSmallAndMayGrowWithTheWindow) {
    ChainSkips skips;
    ASSERT_TRUE(skips.allocate(1u << 24));
    EXPECT_EQ(skips.set_bits, ChainSkips::FIRST_SET_BITS);
    EXPECT_EQ(skips.max_set_bits, 16u);  // one set per 256 positions
    ASSERT_TRUE(skips.allocate(455u << 20));
    EXPECT_EQ(skips.set_bits, ChainSkips::FIRST_SET_BITS);
    EXPECT_EQ(skips.max_set_bits, 20u);
    ASSERT_TRUE(skips.allocate(1u << 20));  // small windows may grow to 4,096 sets
    EXPECT_EQ(skips.set_bits, ChainSkips::FIRST_SET_BITS);
    EXPECT_EQ(skips.max_set_bits, 12u);
    ASSERT_TRUE(skips.allocate(16));
    EXPECT_EQ(skips.max_set_bits, 12u);
}

TEST(ChainSkips, ARecordedStretchIsFoundByItsStartTurnAndDepthAndReplacedInPlace) {
    ChainSkips skips;
    ASSERT_TRUE(skips.allocate_sets(3, 3));
    skips.record(stretch_from(300, true));
    ASSERT_NE(skips.find(300, true, 5), nullptr);
    EXPECT_EQ(skips.find(300, true, 5)->end, 1300u);
    EXPECT_EQ(skips.find(300, false, 5), nullptr);
    EXPECT_EQ(skips.find(301, true, 5), nullptr);
    ChainSkip longer = stretch_from(300, true);
    longer.end = 5000;
    skips.record(longer);
    EXPECT_EQ(skips.find(300, true, 5)->end, 5000u);
    EXPECT_EQ(skips.evictions, 0u);

    // Walks at another depth keep their own stretch from the same node beside it; a walk finds
    // its own depth's first, and another's where its own has none.
    ChainSkip deeper = stretch_from(300, true);
    deeper.depth = 9;
    deeper.end = 7000;
    skips.record(deeper);
    EXPECT_EQ(skips.find(300, true, 9)->end, 7000u);
    EXPECT_EQ(skips.find(300, true, 5)->end, 5000u);
    EXPECT_NE(skips.find(300, true, 7), nullptr);
    EXPECT_EQ(skips.evictions, 0u);
}

TEST(ChainSkips, AFullTableGrowsKeepingItsStretchesUpToItsLargestSize) {
    ChainSkips skips;
    ASSERT_TRUE(skips.allocate_sets(1, 3));  // two sets of WAYS entries, up to eight sets
    const auto turn_of = [](std::uint32_t start) { return (start & 1) != 0; };
    std::uint32_t start = 1000;
    // As many evictions as entries double the table; it keeps what it held.
    for (; skips.set_bits == 1; ++start) skips.record(stretch_from(start, turn_of(start)));
    EXPECT_EQ(skips.set_bits, 2u);
    EXPECT_EQ(skips.evictions, 0u);
    std::uint32_t kept = 0;
    for (std::uint32_t s = 1000; s < start; ++s) kept += skips.find(s, turn_of(s), 5) != nullptr;
    EXPECT_EQ(kept, 2 * ChainSkips::WAYS);  // as many as the two full sets held
    EXPECT_NE(skips.find(start - 1, turn_of(start - 1), 5), nullptr);

    for (std::uint32_t i = 0; i < 100'000; ++i, ++start) skips.record(stretch_from(start, turn_of(start)));
    EXPECT_EQ(skips.set_bits, 3u);
    EXPECT_EQ(skips.max_set_bits, 3u);
    EXPECT_NE(skips.find(start - 1, turn_of(start - 1), 5), nullptr);

    // A clear forgets every stretch and keeps the size.
    skips.clear();
    EXPECT_EQ(skips.set_bits, 3u);
    EXPECT_EQ(skips.find(start - 1, turn_of(start - 1), 5), nullptr);
    EXPECT_EQ(skips.evictions, 0u);
}

}  // namespace
}  // namespace tovix
