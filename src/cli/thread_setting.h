// thread_setting - how many threads the encoder runs on, from the environment.
//
// The command line's letters are all taken, so the count comes from TOVIX_THREADS: a whole number
// 0..256 (0: one per CPU the process may use, at most 8; unset or empty: 1). Any other value is
// ignored with a warning and the run goes on with one thread. Files are the same whatever the
// count.
#pragma once

#include <cstdint>
#include <string>

namespace tovix {

inline constexpr const char* THREADS_VARIABLE = "TOVIX_THREADS";

struct ThreadSetting {
    std::uint32_t threads = 1;  // as Options::threads takes it
    std::string warning;        // the line to print, without its newline; empty if none
};

// The setting for the variable's value (null: unset). Pure: reads nothing else.
ThreadSetting thread_setting(const char* value);

}  // namespace tovix
