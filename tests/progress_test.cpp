// Tests of the progress line: its text, and the binary on a pseudo-terminal, where a long run
// shows the line and erases it before the report, against a pipe, where nothing changes.
#include "cli/progress_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include "codec_test_support.h"
#include "files_and_processes.h"
#include "test_corpus.h"
#include "test_environment.h"

namespace tovix {
namespace {

namespace fs = std::filesystem;

TEST(ProgressLine, SaysPercentSpeedAndTimeLeftOrBytesDone) {
    struct Case {
        std::uint64_t done, size, elapsed_ms;
        const char* text;
    };
    const Case cases[] = {
        {3 << 20, 12 << 20, 2000, " 25.0%, 1.50 MB/s, 0:06 left"},
        {1 << 20, 100 << 20, 1000, "  1.0%, 1.00 MB/s, 1:39 left"},
        {12 << 20, 12 << 20, 4000, "100.0%, 3.00 MB/s, 0:00 left"},
        {0, 12 << 20, 1500, "  0.0%, 0.00 MB/s"},
        {5 << 20, 0, 2000, "5.0 MB done, 2.50 MB/s"},  // a pipe: no size to go by
    };
    for (const Case& c : cases) {
        char text[96];
        format_progress(text, sizeof text, c.done, c.size, c.elapsed_ms);
        EXPECT_STREQ(text, c.text);
    }
}

// Runs the binary with its standard output on a pseudo-terminal; returns all it wrote there.
std::string run_on_terminal(const std::vector<std::string>& args, int& status) {
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return {};
    std::vector<char*> argv{const_cast<char*>(TOVIX_BINARY)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(master);
        setsid();
        dup2(slave, STDOUT_FILENO);
        close(slave);
        execv(TOVIX_BINARY, argv.data());
        _exit(127);
    }
    close(slave);
    std::string out;
    char chunk[4096];
    for (;;) {
        const ssize_t n = read(master, chunk, sizeof chunk);
        if (n > 0) {
            out.append(chunk, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;  // EIO once the child has closed its side
        }
    }
    close(master);
    int wait_status = 0;
    waitpid(pid, &wait_status, 0);
    status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    return out;
}

// A few MiB at the longest match limit take well over a second.
struct SlowInput {
    tovix_test::ScratchDir dir;
    fs::path input = dir.path() / "input";
    tovix_test::Bytes bytes = tovix_test::corpus_sample("dickens", 3 << 20);
    SlowInput() { tovix_test::write_file(input, bytes); }
};

TEST(ProgressLine, ALongRunOnATerminalShowsTheLineAndErasesItBeforeTheReport) {
    if (tovix_test::UNDER_EMULATOR) GTEST_SKIP() << tovix_test::EMULATOR_SKIP;
    SlowInput slow;
    ASSERT_EQ(slow.bytes.size(), 3u << 20) << "dickens from " << tovix_test::corpus_description();
    int status = -1;
    const std::string out = run_on_terminal({"-l9", slow.input.string(), (slow.dir.path() / "out").string()}, status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_NE(out.find("%, "), std::string::npos) << out;
    EXPECT_NE(out.find(" MB/s, "), std::string::npos) << out;
    EXPECT_NE(out.find(" left"), std::string::npos) << out;
    // The report begins right after the erasing: a carriage return, blanks, a carriage return.
    const std::size_t report = out.find(std::to_string(3 << 20) + " Bytes encoded to ");
    ASSERT_NE(report, std::string::npos) << out;
    ASSERT_GE(report, 2u);
    EXPECT_EQ(out[report - 1], '\r');
    const std::size_t erase_start = out.find_last_not_of(' ', report - 2);
    EXPECT_EQ(out[erase_start], '\r');
    EXPECT_GT(report - 2 - erase_start, 20u) << "the blanks cover the line";
    const std::size_t line_start = out.find("\r\n") + 2;
    EXPECT_EQ(out[line_start], '\r') << "the line starts on the line after the banner";

    // Restored on the terminal too, and the report's other lines are as ever.
    const std::string decoded =
        run_on_terminal({"-d", (slow.dir.path() / "out").string(), (slow.dir.path() / "back").string()}, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(tovix_test::read_file(slow.dir.path() / "back"), tovix_test::read_file(slow.input));
    EXPECT_NE(decoded.find("Ratio: "), std::string::npos);
}

TEST(ProgressLine, NeverShownOnAPipeNorOnAShortRun) {
    if (tovix_test::UNDER_EMULATOR) GTEST_SKIP() << tovix_test::EMULATOR_SKIP;
    SlowInput slow;
    ASSERT_EQ(slow.bytes.size(), 3u << 20) << "dickens from " << tovix_test::corpus_description();
    const tovix_test::RunResult piped =
        tovix_test::run_program(TOVIX_BINARY, {"-l9", slow.input.string(), (slow.dir.path() / "out").string()});
    ASSERT_EQ(piped.status, 0);
    EXPECT_EQ(piped.out.find('\r'), std::string::npos) << piped.out;
    EXPECT_EQ(std::count(piped.out.begin(), piped.out.end(), '\n'), 5) << "the banner and the four report lines";

    int status = -1;
    tovix_test::write_file(slow.dir.path() / "small", tovix_test::to_bytes("a short run"));
    const std::string out =
        run_on_terminal({(slow.dir.path() / "small").string(), (slow.dir.path() / "small.tvx").string()}, status);
    EXPECT_EQ(status, 0);
    // Every carriage return is the terminal's own, before a newline.
    for (std::size_t at = out.find('\r'); at != std::string::npos; at = out.find('\r', at + 1))
        EXPECT_EQ(out[at + 1], '\n') << out;
}

}  // namespace
}  // namespace tovix
