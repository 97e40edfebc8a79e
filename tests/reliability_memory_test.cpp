// Memory through the binary. A container's header can ask for buffermode 9, whose model takes
// 4,293,921,033 bytes of address space; the memory arrives zeroed and is committed only where the
// run writes, so an 8-byte container that asks for it decodes with little resident memory (the
// binary's peak resident set is read from wait4's rusage). Where the memory can't be had, every
// run ends in the program's own line.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "codec_test_support.h"
#include "files_and_processes.h"
#include "test_environment.h"

namespace fs = std::filesystem;
using tovix_test::BANNER;
using tovix_test::read_text_file;
using tovix_test::write_text_file;

namespace {

struct Measured {
    int status = -1;
    long peak_kib = 0;  // ru_maxrss
};

// Runs the binary in dir with its output thrown away. The peak also covers the forked copy of
// this test process before the exec, a few MiB, so the figure errs on the high side.
Measured run_measured(const std::vector<std::string>& args, const fs::path& dir) {
    std::vector<std::string> command = tovix_test::tovix_command();
    command.insert(command.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (const std::string& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    Measured measured;
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        if (null < 0 || dup2(null, STDOUT_FILENO) < 0 || chdir(dir.c_str()) != 0) _exit(127);
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (pid < 0) return measured;
    int wait_status = 0;
    rusage usage{};
    if (wait4(pid, &wait_status, 0, &usage) != pid) return measured;
    if (WIFEXITED(wait_status)) measured.status = WEXITSTATUS(wait_status);
    measured.peak_kib = usage.ru_maxrss;
    return measured;
}

using tovix_test::why_address_space_is_limited;
std::string why_no_address_space() { return tovix_test::why_no_room_for_buffermode9(); }

constexpr long PEAK_LIMIT_KIB = 64 * 1024;

TEST(ReliabilityMemory, ABuffermode9ContainerDecodesWithLittleResidentMemory) {
    if (tovix_test::UNDER_ADDRESS_SANITIZER)
        GTEST_SKIP() << "AddressSanitizer's shadow memory and allocator change the resident figures";
    if (const std::string why = why_no_address_space(); !why.empty()) GTEST_SKIP() << why;

    tovix_test::ScratchDir dir;
    // The header asks for buffermode 9 and limitmode 9; an empty tail record follows.
    write_text_file(dir / "hostile.tvx", std::string("\xEA\x00\x02\x09\x09\x00\x00\x00", 8));
    const Measured decoded = run_measured({"-d", "hostile.tvx", "out"}, dir.path());
    EXPECT_EQ(decoded.status, 0);
    EXPECT_EQ(read_text_file(dir / "out"), "");
    EXPECT_GT(decoded.peak_kib, 0);
    EXPECT_LT(decoded.peak_kib, PEAK_LIMIT_KIB) << "peak resident set " << decoded.peak_kib << " KiB";
    std::printf("decoding the 8-byte buffermode 9 container: peak resident set %ld KiB\n", decoded.peak_kib);
}

TEST(ReliabilityMemory, Buffermode9RunsCommitMemoryOnlyAsTheyGo) {
    if (tovix_test::UNDER_ADDRESS_SANITIZER)
        GTEST_SKIP() << "AddressSanitizer's shadow memory and allocator change the resident figures";
    if (const std::string why = why_no_address_space(); !why.empty()) GTEST_SKIP() << why;

    tovix_test::ScratchDir dir;
    const std::string file = tovix_test::to_text(tovix_test::text_bytes(256 << 10, 5));
    write_text_file(dir / "in", file);

    const Measured encoded = run_measured({"-b9", "-l9", "in", "in.tvx"}, dir.path());
    ASSERT_EQ(encoded.status, 0);
    const Measured decoded = run_measured({"-d", "in.tvx", "out"}, dir.path());
    ASSERT_EQ(decoded.status, 0);
    EXPECT_EQ(read_text_file(dir / "out"), file);
    // A 256 KiB file touches about 2.3 MiB of the model.
    EXPECT_LT(encoded.peak_kib, PEAK_LIMIT_KIB) << "encoding: peak resident set " << encoded.peak_kib << " KiB";
    EXPECT_LT(decoded.peak_kib, PEAK_LIMIT_KIB) << "decoding: peak resident set " << decoded.peak_kib << " KiB";
    std::printf("256 KiB at buffermode 9: peak resident set %ld KiB encoding, %ld KiB decoding\n", encoded.peak_kib,
                decoded.peak_kib);
}

// Far below what a -b9 model takes, encoding and decoding both end in the memory message before
// their first output byte: a new output is removed again, an existing one is left as it was.
TEST(ReliabilityMemory, MemoryAllocationFailedUnderAnAddressSpaceLimit) {
    if (const std::string why = tovix_test::why_address_space_caps_do_not_hold(); !why.empty()) GTEST_SKIP() << why;
    tovix_test::ScratchDir dir;
    tovix_test::write_file(dir / "in", tovix_test::text_bytes(1000, 121));
    tovix_test::write_file(dir / "b9.tvx", {0xEA, 0x00, 0x02, 0x09, 0x07, 0x00, 0x00, 0x00});
    const std::string limited = "ulimit -v 1000000 && exec \"$0\" \"$@\"";
    const std::vector<std::vector<std::string>> runs = {{"-b9", "in", "out"}, {"-d", "b9.tvx", "out"}};
    for (const auto& args : runs) {
        for (const bool output_existed : {false, true}) {
            SCOPED_TRACE(args[0] + (output_existed ? ", an existing output" : ", a new output"));
            std::filesystem::remove(dir / "out");
            if (output_existed) write_text_file(dir / "out", "keep me");
            std::vector<std::string> sh_args{"-c", limited};
            const std::vector<std::string> command = tovix_test::tovix_command();
            sh_args.insert(sh_args.end(), command.begin(), command.end());
            sh_args.insert(sh_args.end(), args.begin(), args.end());
            const auto run = tovix_test::run_program("/bin/sh", sh_args, dir.path());
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.out, BANNER + "Memory allocation failed\n");
            EXPECT_EQ(run.err, "");
            if (output_existed) {
                EXPECT_EQ(read_text_file(dir / "out"), "keep me");
            } else {
                EXPECT_FALSE(std::filesystem::exists(dir / "out"));
            }
        }
    }
}

// Under an address-space limit just above what the model takes, the buffers taken after the model
// are the ones that fail. Every limit of the band must end in one of two ways: the run succeeds,
// or it prints the program's own line and exits with status 1; never an abort or a word on
// standard error.
void scan_limits_around(const fs::path& dir, const std::vector<std::string>& args, std::uint64_t model_bytes,
                        const std::string& expected_output) {
    int successes = 0;
    int refusals = 0;
    fs::remove(dir / "out");
    // The program, its libraries and its buffers take about 2 MiB beside the model.
    for (std::uint64_t extra_kib = 0; extra_kib <= 4096; extra_kib += 16) {
        const std::uint64_t limit_kib = model_bytes / 1024 + extra_kib;
        SCOPED_TRACE("ulimit -v " + std::to_string(limit_kib));
        std::vector<std::string> sh_args{"-c", "ulimit -v " + std::to_string(limit_kib) + " && exec \"$0\" \"$@\"",
                                         TOVIX_BINARY};
        sh_args.insert(sh_args.end(), args.begin(), args.end());
        const bool output_existed = fs::exists(dir / "out");
        const tovix_test::RunResult run = tovix_test::run_program("/bin/sh", sh_args, dir);
        EXPECT_EQ(run.err, "");
        if (run.status == 0) {
            ++successes;
            EXPECT_TRUE(read_text_file(dir / "out") == expected_output);
        } else {
            ++refusals;
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.out, BANNER + "Memory allocation failed\n");
            // Before its first byte: as it was, the output of an earlier success or none.
            EXPECT_EQ(fs::exists(dir / "out"), output_existed);
            if (output_existed) {
                EXPECT_TRUE(read_text_file(dir / "out") == expected_output);
            }
        }
        if (testing::Test::HasFailure()) return;
    }
    // The band was crossed: the lowest limits refuse, the highest succeed.
    EXPECT_GT(refusals, 0);
    EXPECT_GT(successes, 0);
}

TEST(ReliabilityMemory, EveryLimitJustAboveTheModelEndsInSuccessOrTheMemoryMessage) {
    if (const std::string why = tovix_test::why_address_space_caps_do_not_hold(); !why.empty()) GTEST_SKIP() << why;
    tovix_test::ScratchDir dir;
    const std::string file = tovix_test::to_text(tovix_test::text_bytes(100'000, 11));
    write_text_file(dir / "in", file);
    ASSERT_EQ(run_measured({"in", "in.tvx"}, dir.path()).status, 0);
    write_text_file(dir / "b9.tvx", std::string("\xEA\x00\x02\x09\x07\x00\x00\x00", 8));

    // Where walks start: (2 x 2^16 + 256) words, and 2^15 pairs of words.
    constexpr std::uint64_t PREFIX_TOPS = 787'456;
    constexpr std::uint64_t MODEL_B0 = 9'439'497 + PREFIX_TOPS;  // 9 x (257 + 1 MiB)
    // 9 x (257 + 455 MiB), and the largest shortcut table: 2^20 sets of 80 bytes.
    constexpr std::uint64_t MODEL_B9 = 4'293'921'033 + 83'886'080 + PREFIX_TOPS;
    {
        SCOPED_TRACE("encode -b0");
        scan_limits_around(dir.path(), {"in", "out"}, MODEL_B0, read_text_file(dir / "in.tvx"));
    }
    {
        SCOPED_TRACE("decode -b0");
        scan_limits_around(dir.path(), {"-d", "in.tvx", "out"}, MODEL_B0, file);
    }
    if (const std::string why = why_no_address_space(); !why.empty()) GTEST_SKIP() << why;
    if (tovix_test::model_fit(9) != tovix_test::ModelFit::fits) GTEST_SKIP() << "-b9 can't fit this address space";
    {
        SCOPED_TRACE("encode -b9");
        write_text_file(dir / "small", file.substr(0, 1000));
        ASSERT_EQ(run_measured({"-b9", "small", "small.tvx"}, dir.path()).status, 0);
        scan_limits_around(dir.path(), {"-b9", "small", "out"}, MODEL_B9, read_text_file(dir / "small.tvx"));
    }
    {
        SCOPED_TRACE("decode of a -b9 container");
        scan_limits_around(dir.path(), {"-d", "b9.tvx", "out"}, MODEL_B9, "");
    }
}

// Every buffermode through the binary, encoding a small file and decoding a container that asks
// for the mode: the run restores exactly, or, only where this address space can't hold the mode's
// model, prints "Memory allocation failed", ends with status 1 and makes no output. A size
// that wrapped on a 32-bit host would instead take a block too small and run on into it.
TEST(ReliabilityMemory, EveryModeRunsOrEndsInMemoryAllocationFailed) {
    if (const std::string why = why_address_space_is_limited(); !why.empty()) GTEST_SKIP() << why;
    tovix_test::ScratchDir dir;
    std::string text;
    for (int i = 0; i < 60; ++i) text += "record " + std::to_string(i) + " of the history window\n";
    write_text_file(dir / "in", text);
    for (char b = '0'; b <= '9'; ++b) {
        const auto fit = tovix_test::model_fit(static_cast<std::uint8_t>(b - '0'));
        SCOPED_TRACE(std::string("buffermode ") + b);
        write_text_file(dir / "asks.tvx", std::string("\xEA\x00\x02", 3) + static_cast<char>(b - '0') + std::string("\x09\x00\x00\x00", 4));
        const std::vector<std::vector<std::string>> runs = {{std::string("-b") + b, "-l9", "in", "out"},
                                                            {"-d", "asks.tvx", "out"}};
        for (std::size_t r = 0; r < runs.size(); ++r) {
            fs::remove(dir / "out");
            const tovix_test::RunResult run = tovix_test::run_tovix(runs[r], dir.path());
            const bool failed = run.out == BANNER + "Memory allocation failed\n";
            if (fit == tovix_test::ModelFit::cannot_fit || (fit == tovix_test::ModelFit::may_not_fit && failed)) {
                EXPECT_TRUE(failed) << run.out;
                EXPECT_EQ(run.status, 1);
                EXPECT_FALSE(fs::exists(dir / "out"));
            } else {
                EXPECT_EQ(run.status, 0) << run.out;
                if (r == 1) {
                    EXPECT_EQ(read_text_file(dir / "out"), "");
                }
            }
            if (r == 0 && run.status == 0) {
                ASSERT_EQ(tovix_test::run_tovix({"-d", "out", "back"}, dir.path()).status, 0);
                EXPECT_EQ(read_text_file(dir / "back"), text);
            }
        }
    }
}

}  // namespace
