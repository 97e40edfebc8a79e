// Whether the encoder writes the integrity trailer, from TOVIX_CHECKSUM: 1 yes; 0, empty or unset
// no; anything else no, with a warning that names the program, the variable and the value.
#include <gtest/gtest.h>

#include <string>

#include "cli/checksum_setting.h"

namespace tovix {
namespace {

TEST(ChecksumSetting, TakesZeroOrOneAndWarnsOfAnythingElse) {
    const struct {
        const char* value;
        bool checksum;
    } taken[] = {{nullptr, false}, {"", false}, {"0", false}, {"1", true}};
    for (const auto& t : taken) {
        const ChecksumSetting setting = checksum_setting(t.value);
        EXPECT_EQ(setting.checksum, t.checksum) << (t.value ? t.value : "(unset)");
        EXPECT_EQ(setting.warning, "") << (t.value ? t.value : "(unset)");
    }
    for (const char* value : {"yes", "2", "01", " 1", "1\n"}) {
        const ChecksumSetting setting = checksum_setting(value);
        EXPECT_FALSE(setting.checksum) << value;
        std::string shown = value;
        for (char& c : shown)
            if (c == '\n') c = '?';
        EXPECT_EQ(setting.warning, "tovix: warning: TOVIX_CHECKSUM=" + shown +
                                       " ignored (allowed is 0 or 1): no checksum written");
    }
}

}  // namespace
}  // namespace tovix
