/*
 * Reads the value digit by digit; a stop before its terminator, at a non-digit or past
 * MAX_THREADS, gives the warning.
 */
#include "thread_setting.h"

#include "setting_warning.h"
#include "tovix/tovix.h"

namespace tovix {

ThreadSetting thread_setting(const char* value) {
    if (value == nullptr || *value == '\0') return ThreadSetting{};
    std::uint32_t threads = 0;
    const char* c = value;
    for (; *c >= '0' && *c <= '9'; ++c) {
        threads = threads * 10 + static_cast<std::uint32_t>(*c - '0');
        // Stopping at the first excess keeps a long digit string from wrapping to a small count.
        if (threads > MAX_THREADS) break;
    }
    if (*c == '\0' && threads <= MAX_THREADS) return ThreadSetting{threads, {}};
    return ThreadSetting{1, ignored_setting_warning(THREADS_VARIABLE, value, "allowed is a whole number 0-256",
                                                    "using 1 thread")};
}

}  // namespace tovix
