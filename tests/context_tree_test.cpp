// The window and the context tree: where each position is linked, what each walk reports (the
// plain model's, which reports every agreeing byte), and where the window puts each byte across
// rebuilds. Every test runs over the fast model's window and tree, fed through the program's own
// update, and over the plain model's.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "codec_test_support.h"
#include "model_test_support.h"

namespace tovix {
namespace {

using tovix_test::add_reports;
using tovix_test::FastTree;
using tovix_test::PlainTree;
using tovix_test::Report;
using tovix_test::Rng;
using tovix_test::Walk;

template <class Tree>
class ContextTreeTest : public ::testing::Test {
protected:
    Tree tree;

    void start(std::uint32_t window_length, std::uint32_t match_limit) {
        ASSERT_TRUE(tree.init(window_length, match_limit));
    }

    // Whether any link of the tree leads to the position.
    bool is_linked_anywhere(std::uint32_t position) const {
        for (std::uint32_t n = 0; n < tree.end(); ++n)
            if (tree.greater(n) == position || tree.lesser(n) == position) return true;
        return false;
    }
};

using TreeKinds = ::testing::Types<FastTree, PlainTree>;
class TreeKindNames {
public:
    template <class T>
    static std::string GetName(int) {
        return std::is_same_v<T, FastTree> ? "Fast" : "Plain";
    }
};
TYPED_TEST_SUITE(ContextTreeTest, TreeKinds, TreeKindNames);

constexpr std::uint32_t MODE0_WINDOW = 1u << 20;

TYPED_TEST(ContextTreeTest, FirstByteAboveTheRootsByteHangsOnTheRootsGreaterLink) {
    this->start(MODE0_WINDOW, 64);
    const Walk walk = this->tree.feed(0x41);
    EXPECT_EQ(walk.position, 258u);
    if (walk.has_reports) {
        EXPECT_TRUE(walk.reports.empty());
    }
    EXPECT_TRUE(walk.linked);
    EXPECT_EQ(this->tree.greater(257), 258u);
    EXPECT_EQ(this->tree.lesser(257), 0u);
}

// The byte 1 agrees with the root's newest byte; the root's candidate is the new byte itself.
// One byte further back the new suffix holds 1 where the root's holds 0, so with room to compare
// a second byte the position goes to the root's greater side; at match limit 0 it ties instead.
TYPED_TEST(ContextTreeTest, FirstByteOneAgreesWithTheRoot) {
    struct Case {
        std::uint32_t match_limit;
        bool linked;
    };
    for (const Case c : {Case{64, true}, Case{2, true}, Case{0, false}}) {
        SCOPED_TRACE("match limit " + std::to_string(c.match_limit));
        TypeParam fresh;
        ASSERT_TRUE(fresh.init(MODE0_WINDOW, c.match_limit));
        const Walk walk = fresh.feed(0x01);
        EXPECT_EQ(walk.position, 258u);
        if (walk.has_reports) {
            EXPECT_EQ(walk.reports, (std::vector<Report>{{257, 0x01, 1}}));
        }
        EXPECT_EQ(walk.linked, c.linked);
        EXPECT_EQ(fresh.greater(257), c.linked ? 258u : 0u);
        EXPECT_EQ(fresh.lesser(257), 0u);
    }
}

TYPED_TEST(ContextTreeTest, AbracadabraWalksAtMatchLimitTwo) {
    enum Side { GREATER, LESSER, LEFT_OUT };
    struct Step {
        char byte;
        std::vector<Report> reports;
        Side side;
        std::uint32_t parent;
    };
    const std::vector<Step> steps = {
        {'a', {}, GREATER, 257},
        {'b', {}, GREATER, 258},
        {'r', {}, GREATER, 259},
        {'a', {{258, 'b', 1}}, LESSER, 259},
        {'c', {}, LESSER, 260},
        {'a', {{258, 'b', 1}, {261, 'c', 1}}, LESSER, 261},
        {'d', {}, GREATER, 262},
        {'a', {{258, 'b', 1}, {261, 'c', 1}, {263, 'd', 1}}, GREATER, 263},
        {'b', {{259, 'r', 1}, {259, 'r', 2}}, LESSER, 262},
        // Ties in all three bytes with node 260: the walk stops there and leaves 267 out.
        {'r', {{260, 'a', 1}, {260, 'a', 2}, {260, 'a', 3}}, LEFT_OUT, 0},
        {'a', {{258, 'b', 1}, {261, 'c', 1}, {261, 'c', 2}, {261, 'c', 3}}, LEFT_OUT, 0},
    };
    this->start(MODE0_WINDOW, 2);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        SCOPED_TRACE("byte #" + std::to_string(i + 1));
        const Walk walk = this->tree.feed(static_cast<std::uint8_t>(step.byte));
        const std::uint32_t position = 258 + static_cast<std::uint32_t>(i);
        EXPECT_EQ(walk.position, position);
        if (walk.has_reports) {
            EXPECT_EQ(walk.reports, step.reports);
        }
        EXPECT_EQ(walk.linked, step.side != LEFT_OUT);
        if (step.side == GREATER) {
            EXPECT_EQ(this->tree.greater(step.parent), position);
        } else if (step.side == LESSER) {
            EXPECT_EQ(this->tree.lesser(step.parent), position);
        } else {
            EXPECT_FALSE(this->is_linked_anywhere(position));
        }
    }
}

// At match limit 0 the tree is keyed on the newest byte alone: a byte value enters it at its first
// occurrence (the value 1 never, the root holds it), and a walk ends at the first node holding the
// new byte after one report, whose candidate follows the oldest occurrence of that byte.
TYPED_TEST(ContextTreeTest, MatchLimitZeroFindsTheOldestOccurrence) {
    const std::uint32_t window_length = 4096;
    this->start(window_length, 0);
    Rng random(7);
    std::vector<std::uint8_t> window_bytes = {1};  // position 257, the root
    const std::uint8_t alphabet[] = {0, 1, 2, 3, 0x61, 0x62, 0x80, 0xFE, 0xFF};
    for (std::uint32_t i = 0; i + 1 < window_length; ++i) {
        const std::uint8_t byte =
            random.below(4) == 0 ? static_cast<std::uint8_t>(random.next()) : alphabet[random.below(sizeof alphabet)];
        const std::uint32_t position = 258 + i;
        std::uint32_t oldest = 0;
        for (std::uint32_t j = 0; j < window_bytes.size() && oldest == 0; ++j)
            if (window_bytes[j] == byte) oldest = 257 + j;
        window_bytes.push_back(byte);

        const Walk walk = this->tree.feed(byte);
        ASSERT_EQ(walk.position, position);
        if (oldest == 0) {
            if (walk.has_reports) {
                ASSERT_TRUE(walk.reports.empty()) << "byte #" << i + 1;
            }
            ASSERT_TRUE(walk.linked) << "byte #" << i + 1;
        } else {
            const std::vector<Report> expected = {{oldest, window_bytes[oldest + 1 - 257], 1}};
            if (walk.has_reports) {
                ASSERT_EQ(walk.reports, expected) << "byte #" << i + 1;
            }
            ASSERT_FALSE(walk.linked) << "byte #" << i + 1;
        }
    }
}

// A run of one byte value: position 258 + j agrees with each older position 258 + k of the run in
// k + 1 bytes and then sorts above it (the run's byte against the primed 1 at 257), so the walk
// passes the run's positions in order; from j = match_limit + 1 on it ties at full length with
// 258 + match_limit, having heard every length up to match_limit + 1, and is left out. The match
// limit is the one limitmode l sets: 0 at -l0, 2^(l-1) bytes at -l1 to -l9.
TYPED_TEST(ContextTreeTest, LongRunOfOneByteTiesAtTheMatchLimitOfEachLimitMode) {
    for (std::uint8_t limitmode = 0; limitmode <= 9; ++limitmode) {
        const std::uint32_t limit = limitmode == 0 ? 0 : 1u << (limitmode - 1);
        SCOPED_TRACE("limitmode " + std::to_string(limitmode));
        TypeParam fresh;
        ASSERT_TRUE(fresh.init_modes(0, limitmode));
        for (std::uint32_t j = 0; j < limit + 10; ++j) {
            const Walk walk = fresh.feed('a');
            ASSERT_EQ(walk.position, 258 + j);
            std::vector<Report> expected;
            for (std::uint32_t k = 0; k < j && k <= limit; ++k) add_reports(expected, 258 + k, 'a', k + 1);
            if (walk.has_reports) {
                ASSERT_EQ(walk.reports, expected) << "byte #" << j + 1;
            }
            ASSERT_EQ(walk.linked, j <= limit) << "byte #" << j + 1;
            if (j >= 1 && j <= limit) {
                ASSERT_EQ(fresh.greater(257 + j), 258 + j);
            }
        }
    }
}

// A window of 8: bytes 1..7 fill 258..264; byte 8 rebuilds, copying old 261..263 to 258..260
// and storing itself at 260 over the copy of old 263; bytes 9..12 fill 261..264; byte 13
// rebuilds again.
TYPED_TEST(ContextTreeTest, WindowOfEightRebuildArithmetic) {
    this->start(8, 2);
    const std::uint32_t positions[13] = {258, 259, 260, 261, 262, 263, 264, 260, 261, 262, 263, 264, 260};
    for (std::uint32_t n = 1; n <= 13; ++n) {
        SCOPED_TRACE("byte #" + std::to_string(n));
        const auto byte = static_cast<std::uint8_t>('a' + n - 1);
        const Walk walk = this->tree.feed(byte);
        EXPECT_EQ(walk.position, positions[n - 1]);
        EXPECT_EQ(this->tree.write_position(), positions[n - 1]);
        EXPECT_EQ(this->tree.byte_at(walk.position), byte);
        if (n == 8) {
            const std::string front = {char(this->tree.byte_at(258)), char(this->tree.byte_at(259))};
            EXPECT_EQ(front, "de");
            // Old 261..264 are left in place behind the new byte.
            for (std::uint32_t p = 261; p <= 264; ++p) EXPECT_EQ(this->tree.byte_at(p), 'a' + (p - 258));
        }
        if (n == 13) {
            const std::string front = {char(this->tree.byte_at(258)), char(this->tree.byte_at(259))};
            EXPECT_EQ(front, "ij");
        }
    }
}

// After the rebuild the new byte overwrites position 260, which the rebuild inserted with the
// copy of old 263. When the new suffix leads the walk back to 260, the position meets itself:
// it agrees in every byte, the candidate is the byte left at 261 from before the rebuild, and
// nothing is linked.
TYPED_TEST(ContextTreeTest, RewrittenPositionMeetsItselfOnItsWalk) {
    for (const std::uint32_t limit : {2u, 7u}) {
        SCOPED_TRACE("match limit " + std::to_string(limit));
        TypeParam fresh;
        ASSERT_TRUE(fresh.init(8, limit));
        for (const char c : std::string("abcdefg")) fresh.feed(static_cast<std::uint8_t>(c));
        // The rebuild inserts 258 = d, 259 = e, 260 = f, each on the greater side of the one before.
        const Walk walk = fresh.feed('h');
        ASSERT_EQ(walk.position, 260u);
        EXPECT_EQ(fresh.greater(257), 258u);
        EXPECT_EQ(fresh.greater(258), 259u);
        EXPECT_EQ(fresh.greater(259), 260u);
        std::vector<Report> expected;
        add_reports(expected, 260, 'd', limit + 1);
        if (walk.has_reports) {
            EXPECT_EQ(walk.reports, expected);
        }
        EXPECT_FALSE(walk.linked);
        EXPECT_EQ(fresh.greater(260), 0u);
        EXPECT_EQ(fresh.lesser(260), 0u);
    }
}

// When the new byte sends the walk elsewhere, the rewritten position is linked a second time and
// hangs under two parents; later walks go on through it as through any node.
TYPED_TEST(ContextTreeTest, RewrittenPositionCanHangUnderTwoParents) {
    this->start(8, 2);
    for (const char c : std::string("abcdefg")) this->tree.feed(static_cast<std::uint8_t>(c));
    const Walk walk = this->tree.feed('a');  // a < d: from 258 down the lesser side
    ASSERT_EQ(walk.position, 260u);
    if (walk.has_reports) {
        EXPECT_TRUE(walk.reports.empty());
    }
    EXPECT_TRUE(walk.linked);
    EXPECT_EQ(this->tree.greater(259), 260u);
    EXPECT_EQ(this->tree.lesser(258), 260u);
    // The next a, at 261, goes the same way and meets 260 (a, e, d) there: one agreeing byte,
    // whose candidate is the new byte at 261 itself, then a < e sends it to 260's lesser side.
    const Walk next = this->tree.feed('a');
    ASSERT_EQ(next.position, 261u);
    if (next.has_reports) {
        EXPECT_EQ(next.reports, (std::vector<Report>{{260, 'a', 1}}));
    }
    EXPECT_TRUE(next.linked);
    EXPECT_EQ(this->tree.lesser(260), 261u);
}

// Buffermode 0 takes a window of 1 MiB: the first rebuild comes with byte 1,048,576, which is
// stored at 524,544 behind the copies of bytes 524,288..1,048,573; the next 524,288 bytes fill
// 524,545..1,048,832 and byte 1,572,865 rebuilds again.
TYPED_TEST(ContextTreeTest, BuffermodeZeroRebuildsAtByte1048576AndAgainHalfAWindowLater) {
    ASSERT_TRUE(this->tree.init_modes(0, 0));
    const auto byte_of = [](std::uint32_t n) { return static_cast<std::uint8_t>((n * 2654435761u) >> 24); };
    for (std::uint32_t n = 1; n <= 1'572'866; ++n) {
        const std::uint32_t position = this->tree.feed_quietly(byte_of(n));
        std::uint32_t expected;
        if (n < 1'048'576) expected = 257 + n;
        else if (n < 1'572'865) expected = 524'544 + (n - 1'048'576);
        else expected = 524'544 + (n - 1'572'865);
        ASSERT_EQ(position, expected) << "byte #" << n;
        ASSERT_EQ(this->tree.write_position(), expected) << "byte #" << n;
        if (n == 1'048'576) {
            for (std::uint32_t p = 258; p < 524'544; ++p)
                ASSERT_EQ(this->tree.byte_at(p), byte_of(p - 258 + 524'288)) << "position " << p;
            ASSERT_EQ(this->tree.byte_at(524'544), byte_of(n));
        }
    }
}

}  // namespace
}  // namespace tovix
