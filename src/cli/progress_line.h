// progress_line - one line on a terminal, redrawn in place, while a long run goes on.
//
// Shown only when the messages go to a terminal and only once a run has taken about a second, so
// that short runs and every run into a pipe or a file print exactly their usual lines. The line is
// redrawn with a carriage return a few times a second at most, and erased (blanks, then a
// carriage return) before the report or a failure message takes its place.
#pragma once

#include <cstdint>
#include <cstdio>

#include "run_report.h"
#include "tovix/tovix.h"

namespace tovix {

inline constexpr std::uint64_t PROGRESS_DELAY_MS = 1000;
inline constexpr std::uint64_t PROGRESS_REDRAW_MS = 200;

struct ProgressLine {
    std::FILE* terminal = nullptr;  // null: never shown
    ClockFunction clock = nullptr;
    std::uint64_t input_size = 0;   // 0 when the input's size can't be known
    std::uint64_t start_ticks = 0;
    std::uint64_t drawn_ticks = 0;  // when the line was last drawn
    int drawn_length = 0;           // 0 while nothing is on the line
};

// A line for `messages` if it is a terminal, else one that never shows.
ProgressLine progress_line_for(std::FILE* messages, std::uint64_t input_size, ClockFunction clock,
                               std::uint64_t start_ticks);

// The codec's progress hook: context is a ProgressLine.
void progress_report(void* context, const Counts& counts);

// Removes the line, if one is shown, and leaves the cursor at the start of it.
void progress_erase(ProgressLine& line);

// The text of the line: percent, speed and time left when the input's size is known, else the
// bytes done and the speed.
int format_progress(char* text, std::size_t capacity, std::uint64_t bytes_done, std::uint64_t input_size,
                    std::uint64_t elapsed_ms);

}  // namespace tovix
