#include "checksum_setting.h"

#include <cstring>

namespace tovix {

ChecksumSetting checksum_setting(const char* value) {
    if (value == nullptr || std::strcmp(value, "0") == 0) return ChecksumSetting{};
    if (std::strcmp(value, "1") == 0) return ChecksumSetting{true, nullptr};
    return ChecksumSetting{false, "warning: TOVIX_CHECKSUM ignored (allowed is 0 or 1): no checksum written"};
}

}  // namespace tovix
