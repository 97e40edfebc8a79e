// Tests of the progress line: its text; drawing, redrawing and erasing against a clock the test
// sets; and the binary on a pseudo-terminal, where a run that lasts shows the line and erases it
// before the report, against a pipe, where nothing changes. The runs through the binary last
// because their input arrives late, never because the machine is slow.
#include "cli/progress_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "codec_test_support.h"
#include "files_and_processes.h"
#include "test_environment.h"

namespace tovix {
namespace {

namespace fs = std::filesystem;

TEST(ProgressLine, SaysPercentSpeedAndTimeLeftOrBytesDone) {
    struct Case {
        std::uint64_t done, size, rate_bytes, elapsed_ms;
        const char* text;
    };
    const Case cases[] = {
        {3 << 20, 12 << 20, 3 << 20, 2000, " 25.0%, 1.50 MB/s, 0:06 left"},
        {1 << 20, 100 << 20, 1 << 20, 1000, "  1.0%, 1.00 MB/s, 1:39 left"},
        {12 << 20, 12 << 20, 12 << 20, 4000, "100.0%, 3.00 MB/s, 0:00 left"},
        {0, 12 << 20, 0, 1500, "  0.0%, 0.00 MB/s"},
        {5 << 20, 0, 5 << 20, 2000, "5.0 MB done, 2.50 MB/s"},  // a pipe: no size to go by
        // A restore: the share and the time left go by the container, the speed and the bytes
        // done by the restored bytes.
        {3 << 20, 12 << 20, 10 << 20, 2000, " 25.0%, 5.00 MB/s, 0:06 left"},
        {1 << 20, 0, 4 << 20, 2000, "4.0 MB done, 2.00 MB/s"},
    };
    for (const Case& c : cases) {
        char text[96];
        format_progress(text, sizeof text, c.done, c.size, c.rate_bytes, c.elapsed_ms);
        EXPECT_STREQ(text, c.text);
    }
}

// The clock of the in-process tests: it says what the test last set.
std::uint64_t fake_now = 0;
std::uint64_t fake_clock() { return fake_now; }

// A progress line drawn into memory, as if that were the terminal.
struct DrawnLine {
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* terminal = open_memstream(&text, &size);
    ProgressLine line;
    std::size_t seen = 0;

    explicit DrawnLine(std::uint64_t input_size, std::uint64_t start) {
        line.terminal = terminal;
        line.clock = fake_clock;
        line.input_size = input_size;
        line.start_ticks = start;
    }
    ~DrawnLine() {
        std::fclose(terminal);
        std::free(text);
    }
    // What was written since the last call.
    std::string fresh() {
        std::fflush(terminal);
        std::string written(text + seen, size - seen);
        seen = size;
        return written;
    }
    std::string report_at(std::uint64_t now, std::uint64_t bytes_done) {
        fake_now = now;
        progress_report(&line, Counts{bytes_done, bytes_done / 2});
        return fresh();
    }
};

TEST(ProgressLine, DrawnAfterASecondRedrawnAtMostFiveTimesASecondAndErasedWhole) {
    constexpr std::uint64_t START = 50'000;
    DrawnLine drawn(12 << 20, START);
    EXPECT_EQ(drawn.report_at(START, 0), "");
    EXPECT_EQ(drawn.report_at(START + 999, 1 << 20), "") << "a run shorter than a second shows nothing";

    EXPECT_EQ(drawn.report_at(START + 1000, 3 << 20), "\r 25.0%, 3.00 MB/s, 0:03 left");
    EXPECT_EQ(drawn.report_at(START + 1199, 4 << 20), "") << "too soon to redraw";
    // A shorter text is padded with blanks over what the longer one left.
    EXPECT_EQ(drawn.report_at(START + 1200, 12 << 20), "\r100.0%, 10.00 MB/s, 0:00 left");
    EXPECT_EQ(drawn.report_at(START + 1400, 12 << 20 | 1), "\r12.0 MB done, 8.57 MB/s      ")
        << "more bytes than the input's size: the count alone";

    progress_erase(drawn.line);
    EXPECT_EQ(drawn.fresh(), "\r" + std::string(23, ' ') + "\r") << "blanks over the text last drawn";
    progress_erase(drawn.line);
    EXPECT_EQ(drawn.fresh(), "") << "erased once";
}

// A restore's line: its share is the container's, its speed the restored bytes' (the report's
// counts are container bytes in, restored bytes out).
TEST(ProgressLine, ARestoreShowsTheRestoredBytesRate) {
    DrawnLine drawn(4 << 20, 0);
    drawn.line.rate_of_output = true;
    fake_now = 2000;
    progress_report(&drawn.line, Counts{1 << 20, 7 << 20});
    EXPECT_EQ(drawn.fresh(), "\r 25.0%, 3.50 MB/s, 0:06 left");
}

TEST(ProgressLine, AShortRunAndANonTerminalShowNothingAndEraseNothing) {
    DrawnLine short_run(1000, 0);
    EXPECT_EQ(short_run.report_at(10, 500), "");
    progress_erase(short_run.line);
    EXPECT_EQ(short_run.fresh(), "");

    // Messages into a file or a pipe: the line never shows, however long the run.
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    ProgressLine line = progress_line_for(file, 1000, fake_clock, 0);
    EXPECT_EQ(line.terminal, nullptr);
    fake_now = 60'000;
    progress_report(&line, Counts{500, 100});
    progress_erase(line);
    EXPECT_EQ(std::ftell(file), 0);
    std::fclose(file);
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

// An input that the run reads from a FIFO and that ends 1.5 s after it began to arrive: longer
// than the second after which the line shows.
struct LateInput {
    tovix_test::ScratchDir dir;
    fs::path fifo = dir.path() / "fifo";
    tovix_test::Bytes bytes = tovix_test::text_bytes(300'000, 7);
    bool fed = false;
    std::thread feeder;

    LateInput() {
        if (mkfifo(fifo.c_str(), 0600) != 0) return;
        feeder = std::thread([this] { fed = tovix_test::feed_fifo_with_a_pause(fifo, bytes, 1000, 1500); });
    }
    ~LateInput() {
        if (feeder.joinable()) feeder.join();
    }
    bool finish() {
        if (feeder.joinable()) feeder.join();
        return fed;
    }
};

TEST(ProgressLine, ARunThatLastsShowsTheLineOnATerminalAndErasesItBeforeTheReport) {
    if (tovix_test::UNDER_EMULATOR) GTEST_SKIP() << tovix_test::EMULATOR_SKIP;
    LateInput late;
    int status = -1;
    const std::string out = run_on_terminal({late.fifo.string(), (late.dir.path() / "out").string()}, status);
    ASSERT_TRUE(late.finish());
    ASSERT_EQ(status, 0) << out;
    // A FIFO has no size to go by: the line counts what is done.
    EXPECT_NE(out.find(" MB done, "), std::string::npos) << out;
    EXPECT_NE(out.find(" MB/s"), std::string::npos) << out;
    // The report begins right after the erasing: a carriage return, blanks, a carriage return.
    const std::size_t report = out.find(std::to_string(late.bytes.size()) + " Bytes encoded to ");
    ASSERT_NE(report, std::string::npos) << out;
    ASSERT_GE(report, 2u);
    EXPECT_EQ(out[report - 1], '\r');
    const std::size_t erase_start = out.find_last_not_of(' ', report - 2);
    EXPECT_EQ(out[erase_start], '\r');
    EXPECT_GT(report - 2 - erase_start, 15u) << "the blanks cover the line";
    const std::size_t line_start = out.find("\r\n") + 2;
    EXPECT_EQ(out[line_start], '\r') << "the line starts on the line after the banner";

    // Restored on the terminal too, and the report's other lines are as ever.
    const std::string decoded =
        run_on_terminal({"-d", (late.dir.path() / "out").string(), (late.dir.path() / "back").string()}, status);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(tovix_test::read_file(late.dir.path() / "back") == late.bytes);
    EXPECT_NE(decoded.find("Ratio: "), std::string::npos);
}

// A restore from a FIFO, whose size is unknown, counts the restored bytes, not the container's:
// the input repeats itself, so the container is a small part of what it restores.
TEST(ProgressLine, ARestoreOnATerminalCountsTheRestoredBytes) {
    if (tovix_test::UNDER_EMULATOR) GTEST_SKIP() << tovix_test::EMULATOR_SKIP;
    tovix_test::ScratchDir dir;
    const tovix_test::Bytes piece = tovix_test::text_bytes(300'000, 11);
    tovix_test::Bytes original;
    for (int i = 0; i < 8; ++i) original.insert(original.end(), piece.begin(), piece.end());
    tovix_test::Bytes container;
    ASSERT_EQ(encode_buffer(original.data(), original.size(), container), Status::ok);
    ASSERT_GT(container.size(), 128u * 1024) << "more than a pipe holds, so that the feed pauses";
    ASSERT_LT(container.size() * 4, original.size());
    const fs::path fifo = dir.path() / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    bool fed = false;
    std::thread feeder([&] { fed = tovix_test::feed_fifo_with_a_pause(fifo, container, 1000, 1500); });
    int status = -1;
    const std::string out = run_on_terminal({"-d", fifo.string(), (dir.path() / "back").string()}, status);
    feeder.join();
    ASSERT_TRUE(fed);
    ASSERT_EQ(status, 0) << out;
    EXPECT_TRUE(tovix_test::read_file(dir.path() / "back") == original);
    // The last line drawn before the report, taken after the pause: nearly all is restored by then.
    const std::size_t done = out.rfind(" MB done, ");
    ASSERT_NE(done, std::string::npos) << out;
    const std::size_t start = out.rfind('\r', done) + 1;
    const double shown_mb = std::stod(out.substr(start, done - start));
    EXPECT_GT(shown_mb * 1048576.0, 2.0 * static_cast<double>(container.size())) << out;
    EXPECT_LE(shown_mb * 1048576.0, static_cast<double>(original.size()) + 0.05 * 1048576.0) << out;
}

TEST(ProgressLine, NeverShownOnAPipe) {
    if (tovix_test::UNDER_EMULATOR) GTEST_SKIP() << tovix_test::EMULATOR_SKIP;
    LateInput late;
    const tovix_test::RunResult piped =
        tovix_test::run_program(TOVIX_BINARY, {late.fifo.string(), (late.dir.path() / "out").string()});
    ASSERT_TRUE(late.finish());
    ASSERT_EQ(piped.status, 0);
    EXPECT_EQ(piped.out.find('\r'), std::string::npos) << piped.out;
    EXPECT_EQ(std::count(piped.out.begin(), piped.out.end(), '\n'), 5) << "the banner and the four report lines";
}

}  // namespace
}  // namespace tovix
