// The window rebuild against the straightforward one: copy the newer half, clear the links and
// insert every copied position by a walk, oldest first. The links must match whole, the
// agreements they carry included (the differential tests compare only the children), since a
// walk trusts an agreement to skip comparing bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "model/window_rebuild.h"
#include "codec_test_support.h"
#include "model_test_support.h"

namespace tovix {
namespace {

using tovix_test::Rng;

// Inserts p the plain way: compare whole suffixes from the root down, stop at a full-length tie,
// else link p where the walk falls off, with its agreement with that parent.
void insert_by_walk(const HistoryWindow& window, ContextTree& tree, std::uint32_t p) {
    std::uint32_t node = WINDOW_ORIGIN;
    for (;;) {
        const std::uint32_t agreed = suffix_agreement(window.buffer, p, node, tree.compare_length);
        if (agreed == tree.compare_length) return;
        const bool greater = window.buffer[p - agreed] > window.buffer[node - agreed];
        std::uint32_t& slot = tree.link(node, greater);
        if (tree.child_of(slot) == 0) {
            slot = tree.make_link(p, agreed);
            return;
        }
        node = tree.child_of(slot);
    }
}

struct Model {
    HistoryWindow window;
    ContextTree tree;

    bool init(std::uint32_t window_length, std::uint32_t match_limit) {
        return window.allocate(window_length) && tree.allocate(window.end(), match_limit);
    }
    // Appends and inserts bytes until the window is full; the next append would rebuild.
    void fill(const std::vector<std::uint8_t>& input) {
        for (std::size_t i = 0; window.write_position + 1 < window.end(); ++i) {
            const std::uint32_t p = append_to_window(window, tree, input[i % input.size()]);
            insert_by_walk(window, tree, p);
        }
    }
};

void rebuild_by_walks(HistoryWindow& window, ContextTree& tree) {
    const std::uint32_t half = window.window_length / 2;
    std::memcpy(window.buffer + WINDOW_ORIGIN + 1, window.buffer + WINDOW_ORIGIN + half, half - 1);
    std::memset(tree.links, 0, 2 * std::size_t{tree.link_count} * sizeof(std::uint32_t));
    for (std::uint32_t p = WINDOW_ORIGIN + 1; p <= WINDOW_ORIGIN + half - 1; ++p) insert_by_walk(window, tree, p);
    window.write_position = WINDOW_ORIGIN + half - 1;
    tree.forget_agreement_with(window.buffer, window.write_position);
}

std::vector<std::uint8_t> input_named(const std::string& name) {
    std::vector<std::uint8_t> out;
    Rng random(7);
    if (name == "Runs") {
        while (out.size() < 20'000) out.insert(out.end(), 1 + random.below(random.below(8) == 0 ? 3000 : 20), random.below(3));
    } else if (name == "Zeros") {
        out.assign(64, 0);
    } else if (name == "Counter") {
        for (std::uint32_t n = 0xFFF0; out.size() < 20'000; ++n)
            for (int b = 0; b < 4; ++b) out.push_back(static_cast<std::uint8_t>(n >> (8 * b)));
    } else if (name == "Records") {
        for (std::uint32_t row = 0; out.size() < 20'000; ++row) {
            for (int b = 0; b < 2; ++b) out.push_back(static_cast<std::uint8_t>(row >> (8 * b)));
            out.insert(out.end(), 30, '.');
        }
    } else if (name == "Ramp") {
        // Bytes counting up as the primed prefix does, lined up so that after a rebuild position
        // p holds p mod 256: the copies agree with the root and with each other far back, into
        // the prefix.
        for (std::uint32_t i = 0; i < 80 * 256; ++i) out.push_back(static_cast<std::uint8_t>(i + 3));
    } else if (name == "Text") {
        static const char* const words[] = {"the ", "of ", "and ", "then ", "there ", "other ", "<a href=\"", "\">\n"};
        while (out.size() < 20'000) {
            const char* w = words[random.below(8)];
            out.insert(out.end(), w, w + std::strlen(w));
        }
    } else {  // Noise
        for (int i = 0; i < 20'000; ++i) out.push_back(static_cast<std::uint8_t>(random.next()));
    }
    return out;
}

using RebuildCase = std::tuple<std::string, std::uint32_t, std::uint32_t>;  // input, window, match limit

class WindowRebuild : public ::testing::TestWithParam<RebuildCase> {};

TEST_P(WindowRebuild, BuildsTheLinksOfOneWalkPerCopiedPosition) {
    const auto& [name, window_length, match_limit] = GetParam();
    const std::vector<std::uint8_t> input = input_named(name);
    Model fast;
    Model walked;
    ASSERT_TRUE(fast.init(window_length, match_limit));
    ASSERT_TRUE(walked.init(window_length, match_limit));
    fast.fill(input);
    walked.fill(input);
    // Also a second rebuild, over a tree the first one built and walks have grown since.
    for (int round = 0; round < 2; ++round) {
        rebuild_window(fast.window, fast.tree);
        rebuild_by_walks(walked.window, walked.tree);
        ASSERT_EQ(fast.window.write_position, walked.window.write_position);
        ASSERT_EQ(std::memcmp(fast.window.buffer, walked.window.buffer, fast.window.end()), 0);
        for (std::uint32_t n = 0; n < fast.window.end(); ++n) {
            ASSERT_EQ(fast.tree.link(n, true), walked.tree.link(n, true)) << "greater link of " << n;
            ASSERT_EQ(fast.tree.link(n, false), walked.tree.link(n, false)) << "lesser link of " << n;
        }
        const std::vector<std::uint8_t> more(input.rbegin(), input.rend());
        fast.fill(more);
        walked.fill(more);
    }
}

// Match limits around the point where the sort changes method (compare lengths 4 and 5) and
// where a key no longer fits one word (8, 9); windows small enough for every group to be sorted
// by radix, and large enough for keyed groups and tiny ones; the largest one also starts from
// buckets by two bytes and has groups for every way of sorting keys.
INSTANTIATE_TEST_SUITE_P(Inputs, WindowRebuild,
                         ::testing::Combine(::testing::Values("Runs", "Zeros", "Counter", "Records", "Ramp", "Text", "Noise"),
                                            ::testing::Values(4u, 8u, 64u, 4096u, 65536u),
                                            ::testing::Values(0u, 1u, 3u, 4u, 7u, 8u, 64u, 256u)),
                         [](const ::testing::TestParamInfo<RebuildCase>& param_info) {
                             return std::get<0>(param_info.param) + "_Window" + std::to_string(std::get<1>(param_info.param)) +
                                    "_Limit" + std::to_string(std::get<2>(param_info.param));
                         });

}  // namespace
}  // namespace tovix
