// progress_line - one line on a terminal, redrawn in place, while a long run goes on.
//
// Shown only when the messages go to a terminal and only once a run has taken about a second, so
// that short runs and every run into a pipe or a file print exactly their usual lines. The line is
// redrawn with a carriage return a few times a second at most, and erased (blanks, then a
// carriage return) before the report or a failure message takes its place.
#pragma once

#include <csignal>
#include <cstdint>
#include <cstdio>

#include "run_report.h"
#include "tovix/tovix.h"

namespace tovix {

inline constexpr std::uint64_t PROGRESS_DELAY_MS = 1000;
inline constexpr std::uint64_t PROGRESS_REDRAW_MS = 200;

// What the run has done at a moment: the history the time left is projected from.
struct ProgressSample {
    std::uint64_t elapsed_ms = 0;
    std::uint64_t bytes_done = 0;
};
inline constexpr std::size_t PROGRESS_SAMPLES = 64;

struct ProgressLine {
    std::FILE* terminal = nullptr;  // null: never shown
    ClockFunction clock = nullptr;
    std::uint64_t input_size = 0;   // 0 when the input's size can't be known
    // Whose rate the line shows: the bytes given out (a restore: the restored bytes, which the
    // user sees the output grow by) or those taken in. The share done is always the input's.
    bool rate_of_output = false;
    std::uint64_t start_ticks = 0;
    std::uint64_t drawn_ticks = 0;  // when the line was last drawn
    // 0 while nothing is on the line; read by the interrupt handler, which erases the line too.
    volatile std::sig_atomic_t drawn_length = 0;
    // Samples in time order, one per report until the array is full, then every other one is
    // dropped: they always reach back to the start, more densely towards now.
    ProgressSample samples[PROGRESS_SAMPLES];
    std::size_t sample_count = 0;
    std::uint64_t sample_spacing_ms = 0;  // least time between two samples kept
};

// The time over which the bytes done would have been done at the rate the rest of the run is
// expected to go: what format_progress is given as the elapsed time, so that it shows that rate
// and the time left at it. A run does not go at one rate (the model's work per byte grows as the
// window fills, and how many restored bytes a container byte holds varies), so the elapsed time
// is taken as a power of the share done, its exponent fitted between the sample at half the
// elapsed time and now, and the end of the run projected from that.
std::uint64_t projected_elapsed_ms(const ProgressLine& line, std::uint64_t elapsed_ms, std::uint64_t bytes_done);

// A line for `messages` if it is a terminal, else one that never shows.
ProgressLine progress_line_for(std::FILE* messages, std::uint64_t input_size, ClockFunction clock,
                               std::uint64_t start_ticks);

// The codec's progress hook: context is a ProgressLine.
void progress_report(void* context, const Counts& counts);

// Removes the line, if one is shown, and leaves the cursor at the start of it.
void progress_erase(ProgressLine& line);

// The text of the line: the share of the input done, the speed of `rate_bytes` and the time left
// when the input's size is known, else `rate_bytes` done and their speed. `bytes_done` counts the
// input, `rate_bytes` the bytes whose rate is shown (for a restore, the restored bytes).
int format_progress(char* text, std::size_t capacity, std::uint64_t bytes_done, std::uint64_t input_size,
                    std::uint64_t rate_bytes, std::uint64_t elapsed_ms);

}  // namespace tovix
