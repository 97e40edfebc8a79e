#include "thread_setting.h"

#include "tovix/tovix.h"

namespace tovix {

ThreadSetting thread_setting(const char* value) {
    if (value == nullptr || *value == '\0') return ThreadSetting{};
    std::uint32_t threads = 0;
    const char* c = value;
    for (; *c >= '0' && *c <= '9'; ++c) {
        threads = threads * 10 + static_cast<std::uint32_t>(*c - '0');
        if (threads > MAX_THREADS) break;
    }
    if (*c == '\0' && threads <= MAX_THREADS) return ThreadSetting{threads, {}};
    return ThreadSetting{1, ignored_setting_warning(THREADS_VARIABLE, value, "allowed is a whole number 0-256): using 1 thread")};
}

std::string ignored_setting_warning(const char* variable, const char* value, const char* why) {
    std::string warning = std::string("tovix: warning: ") + variable + "=";
    for (const char* c = value; *c != '\0'; ++c) {
        const auto byte = static_cast<unsigned char>(*c);
        warning += byte < 0x20 || byte == 0x7f ? '?' : *c;
    }
    return warning + " ignored (" + why;
}

}  // namespace tovix
