// The time left that the progress line shows: projected from how the run's rate has changed, it
// tracks runs that slow down or speed up as they go, and equals the average's for a steady run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "cli/progress_line.h"

namespace tovix {
namespace {

std::uint64_t fake_now = 0;
std::uint64_t fake_clock() { return fake_now; }

// A run of `total_ms` over `size` bytes whose elapsed time is total_ms * share^power, reported
// every 64 KiB; returns the time left shown (as format_progress computes it) at each share asked.
struct Checkpoint {
    double share;
    double shown_left_ms = 0;
    double real_left_ms = 0;
};

void run(double power, std::uint64_t size, double total_ms, Checkpoint* points, std::size_t count) {
    std::FILE* sink = std::tmpfile();
    ASSERT_NE(sink, nullptr);
    ProgressLine line;
    line.terminal = sink;  // as on a terminal; what is drawn is not looked at here
    line.clock = fake_clock;
    line.input_size = size;
    line.start_ticks = fake_now = 1000;
    std::size_t next = 0;
    for (std::uint64_t done = 1 << 16; done < size && next < count; done += 1 << 16) {
        const double share = static_cast<double>(done) / static_cast<double>(size);
        const double elapsed = total_ms * std::pow(share, power);
        fake_now = line.start_ticks + static_cast<std::uint64_t>(elapsed);
        progress_report(&line, Counts{done, 0});
        if (share >= points[next].share) {
            const double projected = static_cast<double>(projected_elapsed_ms(line, fake_now - line.start_ticks, done));
            points[next].shown_left_ms = projected * static_cast<double>(size - done) / static_cast<double>(done);
            points[next].real_left_ms = total_ms - elapsed;
            ++next;
        }
    }
    std::fclose(sink);
}

TEST(ProgressProjection, TimeLeftTracksARunWhoseRateChanges) {
    for (const double power : {1.0, 1.5, 0.7, 2.0}) {
        Checkpoint points[] = {{0.10}, {0.50}, {0.90}};
        run(power, 10'000'000, 60'000, points, 3);
        for (const Checkpoint& p : points) {
            SCOPED_TRACE(testing::Message() << "power " << power << " at " << p.share);
            ASSERT_GT(p.real_left_ms, 0);
            EXPECT_NEAR(p.shown_left_ms / p.real_left_ms, 1.0, 0.1);
        }
    }
}

TEST(ProgressProjection, WithoutHistoryOrSizeTheAverageStands) {
    ProgressLine line;
    line.input_size = 1000;
    EXPECT_EQ(projected_elapsed_ms(line, 5000, 100), 5000u) << "no sample to fit";
    EXPECT_EQ(projected_elapsed_ms(line, 5000, 0), 5000u);
    EXPECT_EQ(projected_elapsed_ms(line, 5000, 1000), 5000u) << "done";
    line.input_size = 0;
    EXPECT_EQ(projected_elapsed_ms(line, 5000, 100), 5000u) << "size unknown";
}

}  // namespace
}  // namespace tovix
