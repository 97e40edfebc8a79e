// The encoder's thread count from TOVIX_THREADS: a whole number 0..256, anything else ignored with
// a warning (and one thread), empty as unset; and the program run with the variable set.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cli/thread_setting.h"
#include "codec/encoder.h"
#include "codec_test_support.h"
#include "files_and_processes.h"
#include "test_environment.h"

namespace tovix {
namespace {

TEST(ThreadSetting, TakesWholeNumbersUpTo256AndWarnsOfAnythingElse) {
    // Unset and empty are the same: one thread, no warning.
    const struct {
        const char* value;
        std::uint32_t threads;
    } taken[] = {{nullptr, 1},  {"", 1},    {"0", 0},  {"1", 1}, {"4", 4},
                 {"08", 8},     {"256", 256}, {"000000000000000000000256", 256}};
    for (const auto& t : taken) {
        const ThreadSetting setting = thread_setting(t.value);
        EXPECT_EQ(setting.threads, t.threads) << (t.value ? t.value : "(unset)");
        EXPECT_EQ(setting.warning, "") << (t.value ? t.value : "(unset)");
    }
    // The warning names the program, the variable and the value as it was set.
    for (const char* value : {"257", "4294967297", "99999999999999999999", "-1", "+4", " 4", "4 ", "4x", "x", "2.5"}) {
        const ThreadSetting setting = thread_setting(value);
        EXPECT_EQ(setting.threads, 1u) << '"' << value << '"';
        EXPECT_EQ(setting.warning, std::string("tovix: warning: TOVIX_THREADS=") + value +
                                       " ignored (allowed is a whole number 0-256): using 1 thread");
    }
    // Control characters would act on a terminal: they are shown as '?', and the warning stays one line.
    EXPECT_EQ(thread_setting("4\n\x1b[2J").warning,
              "tovix: warning: TOVIX_THREADS=4??[2J ignored (allowed is a whole number 0-256): using 1 thread");
}

// With the variable set to a count or to nonsense, the program writes the file it writes without
// it, prints the same banner and report lines (but for the time and speed), and exits 0; nonsense
// adds one line on standard error, an empty value none.
// 0 asks for one thread per core the run may use, and never more than eight, however many the
// machine has.
TEST(ThreadSetting, ZeroTakesAtLeastOneThreadAndAtMostEight) {
    EXPECT_GE(threads_for(0), 1u);
    EXPECT_LE(threads_for(0), DEFAULT_MAX_THREADS);
}

TEST(ThreadSetting, TheProgramRunsAsEverWithAnyValue) {
    if (tovix_test::UNDER_EMULATOR) GTEST_SKIP() << tovix_test::EMULATOR_SKIP;
    tovix_test::ScratchDir dir;
    const std::filesystem::path input = dir.path() / "input";
    tovix_test::write_file(input, tovix_test::text_bytes(400000, 9));
    const auto run = [&](const std::string& assignment, const std::string& output) {
        return tovix_test::run_program("/usr/bin/env", {assignment, TOVIX_BINARY, "-b1", "-l6", input.string(),
                                                        (dir.path() / output).string()});
    };
    const tovix_test::RunResult plain = run("TOVIX_UNRELATED=1", "plain");
    ASSERT_EQ(plain.status, 0) << plain.out;
    const tovix_test::Bytes expected = tovix_test::read_file(dir.path() / "plain");
    // The banner, the sizes and the ratio: the lines before the time.
    const auto fixed_lines = [](const std::string& out) { return out.substr(0, out.find("Time")); };
    for (const char* value : {"4", "0", "2", "banana", "257", ""}) {
        const tovix_test::RunResult r = run(std::string("TOVIX_THREADS=") + value, "out");
        SCOPED_TRACE(std::string("TOVIX_THREADS=") + value);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(fixed_lines(r.out), fixed_lines(plain.out));
        EXPECT_TRUE(tovix_test::read_file(dir.path() / "out") == expected);
        const bool nonsense = value[0] == 'b' || std::string(value) == "257";
        if (nonsense) {
            EXPECT_EQ(r.err, "tovix: warning: TOVIX_THREADS=" + std::string(value) +
                                 " ignored (allowed is a whole number 0-256): using 1 thread\n");
        } else {
            EXPECT_EQ(r.err, "");
        }
    }
}

}  // namespace
}  // namespace tovix
