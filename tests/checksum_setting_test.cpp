// Whether the encoder writes the integrity trailer, from TOVIX_CHECKSUM: 1 writes it, 0 or unset
// does not, anything else is ignored with a warning; and the program run with the variable set.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cli/checksum_setting.h"
#include "codec_test_support.h"
#include "files_and_processes.h"
#include "test_environment.h"

namespace tovix {
namespace {

TEST(ChecksumSetting, TakesZeroOrOneAndWarnsOfAnythingElse) {
    const struct {
        const char* value;
        bool checksum;
        bool warns;
    } rows[] = {{nullptr, false, false}, {"0", false, false}, {"1", true, false}, {"", false, false},
                {"yes", false, true},    {"01", false, true}, {"1 ", false, true}, {"2", false, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value == nullptr ? "unset" : row.value);
        const ChecksumSetting setting = checksum_setting(row.value);
        EXPECT_EQ(setting.checksum, row.checksum);
        EXPECT_EQ(!setting.warning.empty(), row.warns);
        if (row.warns) {
            EXPECT_EQ(setting.warning, "tovix: warning: TOVIX_CHECKSUM=" + std::string(row.value) +
                                           " ignored (allowed is 0 or 1): no checksum written");
        }
    }
}

// The program with the variable: 1 adds the trailer to the file it writes without it, 0 leaves the
// file as it is, nonsense leaves it too with one line on standard error; the decoder restores
// either file, whatever the variable says.
TEST(ChecksumSetting, TheProgramWritesTheTrailerOnlyWhenAskedAndAlwaysChecksIt) {
    if (tovix_test::UNDER_EMULATOR) GTEST_SKIP() << tovix_test::EMULATOR_SKIP;
    tovix_test::ScratchDir dir;
    const std::filesystem::path input = dir.path() / "input";
    const tovix_test::Bytes text = tovix_test::text_bytes(100000, 9);
    tovix_test::write_file(input, text);
    const auto run = [&](const std::string& assignment, std::vector<std::string> args) {
        args.insert(args.begin(), {assignment, TOVIX_BINARY});
        return tovix_test::run_program("/usr/bin/env", args, dir.path());
    };
    ASSERT_EQ(run("TOVIX_UNRELATED=1", {"input", "plain"}).status, 0);
    const tovix_test::Bytes plain = tovix_test::read_file(dir.path() / "plain");
    for (const char* value : {"1", "0", "banana"}) {
        SCOPED_TRACE(std::string("TOVIX_CHECKSUM=") + value);
        const tovix_test::RunResult encoded = run(std::string("TOVIX_CHECKSUM=") + value, {"input", "out"});
        EXPECT_EQ(encoded.status, 0);
        const tovix_test::Bytes written = tovix_test::read_file(dir.path() / "out");
        const bool trailer = std::string(value) == "1";
        EXPECT_EQ(written.size(), plain.size() + (trailer ? 24 : 0));
        EXPECT_TRUE(tovix_test::is_prefix(plain, written));
        const ChecksumSetting setting = checksum_setting(value);
        EXPECT_EQ(encoded.err, setting.warning.empty() ? "" : setting.warning + "\n");
        const tovix_test::RunResult decoded = run("TOVIX_CHECKSUM=0", {"-d", "out", "back"});
        EXPECT_EQ(decoded.status, 0) << decoded.out;
        EXPECT_TRUE(tovix_test::read_file(dir.path() / "back") == text);
    }
}

}  // namespace
}  // namespace tovix
