/*
 * Turns the variable's text into a checksum flag, or a warning for the caller to print.
 */
#include "checksum_setting.h"

#include <cstring>

#include "setting_warning.h"

namespace tovix {

ChecksumSetting checksum_setting(const char* value) {
    if (value == nullptr || *value == '\0' || std::strcmp(value, "0") == 0) return ChecksumSetting{};
    // The whole string must match, so "01" or "1 " falls through to the warning.
    if (std::strcmp(value, "1") == 0) return ChecksumSetting{true, {}};
    return ChecksumSetting{false, ignored_setting_warning(CHECKSUM_VARIABLE, value, "allowed is 0 or 1",
                                                          "no checksum written")};
}

}  // namespace tovix
