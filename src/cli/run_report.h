// run_report - the four lines of sizes, ratio, time and speed after a successful run.
#pragma once

#include <cstdint>
#include <cstdio>

namespace tovix {

// Milliseconds of a steady clock (1000 ticks per second); only differences mean anything.
std::uint64_t clock_ticks();

// Prints the report to `out`. verb is "encoded" or "decoded"; start_ticks is the clock reading
// taken on entry to the codec. Reads the clock once, after the first two lines, so that their
// printing counts towards the time (tests inject the clock).
using ClockFunction = std::uint64_t (*)();
void write_report(std::FILE* out, ClockFunction clock, const char* verb, std::uint64_t bytes_in,
                  std::uint64_t bytes_out, std::uint64_t start_ticks);

}  // namespace tovix
