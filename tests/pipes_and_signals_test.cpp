// The binary with streams that are not plain files: standard input and output in pipes and
// redirections, FIFOs as input and output, and runs ended by a signal.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "codec_test_support.h"
#include "files_and_processes.h"
#include "test_environment.h"

namespace fs = std::filesystem;
using tovix_test::RunResult;
using tovix_test::ScratchDir;

namespace {

using tovix_test::BANNER;
using tovix_test::read_text_file;
using tovix_test::write_text_file;

std::string text_sample() {
    std::string text;
    for (int i = 0; i < 3000; ++i) text += "record " + std::to_string(i * 7919 % 10007) + " of a pipe's worth of text\n";
    return text;
}

// Runs a shell script in dir with the binary as "$T"; the script's own output is captured.
RunResult run_script(const fs::path& dir, const std::string& script) {
    return tovix_test::run_program("/bin/sh", {"-c", "T=\"$1\"; " + script, "sh", TOVIX_BINARY}, dir);
}

int count_of(const std::string& text, const std::string& part) {
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

class PipesAndFifos : public testing::Test {
protected:
    ScratchDir dir;
    void SetUp() override {
        if (tovix_test::UNDER_EMULATOR) GTEST_SKIP() << tovix_test::EMULATOR_SKIP;
        write_text_file(dir / "in", text_sample());
        ASSERT_EQ(tovix_test::run_tovix({"in", "in.tvx"}, dir.path()).status, 0);
    }
};

TEST_F(PipesAndFifos, StandardOutputAsTheOutputCarriesOnlyTheDataAndTheReportGoesToStandardError) {
    struct Row {
        const char* name;
        const char* script;
        const char* result;    // the file that must hold `expected`
        const char* expected;  // in or in.tvx, or "" for nothing
        const char* verbs;     // the reports expected on standard error, in order
    };
    const Row rows[] = {
        {"encode in a pipe", "cat in | \"$T\" /dev/stdin /dev/stdout | cat > got", "got", "in.tvx", "encoded"},
        {"decode in a pipe", "cat in.tvx | \"$T\" -d /dev/stdin /dev/stdout | cat > got", "got", "in", "decoded"},
        {"both in one pipe", "cat in | \"$T\" /dev/stdin /dev/stdout | \"$T\" -d /dev/stdin /dev/stdout > got",
         "got", "in", "encoded decoded"},
        {"encode to a redirect", "\"$T\" in /dev/stdout > got", "got", "in.tvx", "encoded"},
        {"decode to a redirect", "\"$T\" -d in.tvx /dev/stdout > got", "got", "in", "decoded"},
        {"from a redirect", "\"$T\" /dev/stdin got < in", "got", "in.tvx", "encoded"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove(dir / "got");
        const RunResult result = run_script(dir.path(), row.script);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_TRUE(read_text_file(dir / row.result) == read_text_file(dir / row.expected));
        const std::string verbs = row.verbs;
        const int runs = verbs.find(' ') == std::string::npos ? 1 : 2;
        if (std::string(row.name) == "from a redirect") {
            // Standard output is not the output: everything stays where it always was.
            EXPECT_EQ(result.out.rfind(BANNER, 0), 0u);
            EXPECT_EQ(result.err, "");
        } else {
            EXPECT_EQ(count_of(result.err, BANNER), runs);
            EXPECT_EQ(result.err.rfind(BANNER, 0), 0u);
            for (std::size_t start = 0, end; start < verbs.size(); start = end + 1) {
                end = verbs.find(' ', start);
                if (end == std::string::npos) end = verbs.size();
                EXPECT_NE(result.err.find("Bytes " + verbs.substr(start, end - start) + " to"), std::string::npos);
            }
            EXPECT_EQ(result.out, "");
        }
    }
}

TEST_F(PipesAndFifos, AnAppendingRedirectKeepsWhatTheFileHeld) {
    write_text_file(dir / "got", "kept\n");
    const RunResult result = run_script(dir.path(), "\"$T\" in /dev/stdout >> got");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(read_text_file(dir / "got") == "kept\n" + read_text_file(dir / "in.tvx"));
}

TEST_F(PipesAndFifos, AFailureWithStandardOutputAsTheOutputIsReportedOnStandardError) {
    const RunResult result = run_script(dir.path(), "\"$T\" -d in /dev/stdout > got");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, BANNER + "unknown input file format\n");
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(read_text_file(dir / "got"), "");
}

TEST_F(PipesAndFifos, AFifoIsOpenedOnceAsInputAndAsOutput) {
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    struct Row {
        const char* name;
        const char* script;
        const char* result;
        const char* expected;
    };
    // Each writer or reader opens the FIFO once; a second open by tovix would wait forever, so
    // every run is bounded (a guard against hanging, far beyond what a run takes).
    const Row rows[] = {
        {"encode from a fifo", "cat in > fifo & timeout 300 \"$T\" fifo got; s=$?; wait; exit $s", "got", "in.tvx"},
        {"decode from a fifo", "cat in.tvx > fifo & timeout 300 \"$T\" -d fifo got; s=$?; wait; exit $s", "got", "in"},
        {"encode into a fifo", "cat fifo > got & timeout 300 \"$T\" in fifo; s=$?; wait; exit $s", "got", "in.tvx"},
        {"decode into a fifo", "cat fifo > got & timeout 300 \"$T\" -d in.tvx fifo; s=$?; wait; exit $s", "got", "in"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove(dir / "got");
        const RunResult result = run_script(dir.path(), row.script);
        EXPECT_EQ(result.status, 0) << result.out;
        EXPECT_EQ(result.out.rfind(BANNER, 0), 0u);
        EXPECT_TRUE(read_text_file(dir / row.result) == read_text_file(dir / row.expected));
        EXPECT_TRUE(fs::is_fifo(dir / "fifo"));
    }
}

// ---------------------------------------------------------------------------------------------
// Streams that end when their data ends. The writer of the input stays open until the run is
// over, so a run that waited for it to close would never end: each run is bounded by a guard of
// five minutes, far beyond what one takes, and one that reaches it fails.

// Starts tovix in dir with args, its standard output into the pipe `output` and, when `input` is
// given, its standard input from that pipe; `prepare` runs in the child just before tovix starts.
template <class Prepare>
pid_t start_tovix(const fs::path& dir, const std::vector<std::string>& args, const int output[2],
                  const int* input, Prepare prepare) {
    std::vector<char*> argv{const_cast<char*>(TOVIX_BINARY)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(output[1], STDOUT_FILENO);
        close(output[0]);
        close(output[1]);
        if (input != nullptr) {
            dup2(input[0], STDIN_FILENO);
            close(input[0]);
            close(input[1]);
        }
        if (chdir(dir.c_str()) != 0) _exit(127);
        prepare();
        execv(TOVIX_BINARY, argv.data());
        _exit(127);
    }
    return pid;
}

enum class Delivery { pipe, fifo };

struct HeldRun {
    int status = -1;
    std::string out;
    bool ended_while_held = false;  // the run ended with the writer still open
};

// Starts tovix in dir with args, its input (/dev/stdin or the FIFO "fifo") fed with `feed` by a
// writer that stays open until the run has ended.
HeldRun run_with_writer_held(const fs::path& dir, std::vector<std::string> args, Delivery delivery,
                             const std::string& feed) {
    HeldRun run;
    int out_pipe[2];
    int in_pipe[2] = {-1, -1};
    if (pipe(out_pipe) != 0) return run;
    if (delivery == Delivery::pipe && pipe(in_pipe) != 0) return run;
    args.push_back(args.back());
    args[args.size() - 2] = delivery == Delivery::pipe ? "/dev/stdin" : "fifo";
    const pid_t pid = start_tovix(dir, args, out_pipe, delivery == Delivery::pipe ? in_pipe : nullptr, [] {});
    close(out_pipe[1]);
    int writer = in_pipe[1];
    if (delivery == Delivery::pipe) close(in_pipe[0]);
    else writer = open((dir / "fifo").c_str(), O_WRONLY);  // meets the run's one open
    EXPECT_GE(writer, 0);
    EXPECT_EQ(write(writer, feed.data(), feed.size()), static_cast<ssize_t>(feed.size()));
    // The run's standard output ends when the run does.
    pollfd out{out_pipe[0], POLLIN, 0};
    for (;;) {
        const int ready = poll(&out, 1, 300'000);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        char chunk[4096];
        const ssize_t n = read(out_pipe[0], chunk, sizeof chunk);
        if (n > 0) {
            run.out.append(chunk, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        run.ended_while_held = true;
        break;
    }
    close(writer);
    close(out_pipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST_F(PipesAndFifos, ADecodeEndsAtTheTailRecordOrAtTheFirstWrongHeaderByteWhateverTheWriterDoesNext) {
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    const std::string container = read_text_file(dir / "in.tvx");
    struct Row {
        const char* name;
        Delivery delivery;
        std::string feed;
        const char* last_line;  // the run's last line
        const char* restored;   // what "got" holds after the run
    };
    const std::string in = read_text_file(dir / "in");
    // With a trailer, which the writer sends with the tail: checked, and the run ends as well.
    const tovix_test::Bytes checked = tovix_test::encode_bytes(tovix_test::read_file(dir / "in"), 0, 7, 1, true).output;
    const std::string with_trailer(checked.begin(), checked.end());
    const Row rows[] = {
        {"a container from a pipe", Delivery::pipe, container, "", "in"},
        {"a container with a trailer from a pipe", Delivery::pipe, with_trailer, "", "in"},
        {"a container from a fifo", Delivery::fifo, container, "", "in"},
        {"bytes after the tail, from a pipe", Delivery::pipe, container + "more to come", "", "in"},
        {"a wrong version, from a pipe", Delivery::pipe, std::string("\xEA\x00\x03", 3), "unknown input file format",
         ""},
        {"a wrong magic byte, from a fifo", Delivery::fifo, std::string("\x00", 1), "unknown input file format", ""},
        {"a wrong buffermode, from a fifo", Delivery::fifo, std::string("\xEA\x00\x02\x0A", 4),
         "unknown input file format", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove(dir / "got");
        const HeldRun run = run_with_writer_held(dir.path(), {"-d", "got"}, row.delivery, row.feed);
        EXPECT_TRUE(run.ended_while_held) << "the run waited for more input";
        EXPECT_EQ(run.out.rfind(BANNER, 0), 0u) << run.out;
        if (*row.last_line == '\0') {
            EXPECT_EQ(run.status, 0) << run.out;
            EXPECT_NE(run.out.find(std::to_string(row.feed == with_trailer ? with_trailer.size() : container.size()) +
                                   " Bytes decoded to " + std::to_string(in.size()) + " Bytes"),
                      std::string::npos)
                << run.out;
        } else {
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.out, BANNER + row.last_line + "\n");
        }
        EXPECT_TRUE(read_text_file(dir / "got") == (*row.restored ? in : std::string()));
    }
}

TEST_F(PipesAndFifos, AnInputThatArrivesInPiecesEncodesAndDecodesAsTheWholeFile) {
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    const tovix_test::Bytes input = tovix_test::text_bytes(400'000, 3);
    tovix_test::write_file(dir / "whole", input);
    ASSERT_EQ(tovix_test::run_tovix({"-l9", "whole", "whole.tvx"}, dir.path()).status, 0);
    const tovix_test::Bytes container = tovix_test::read_file(dir / "whole.tvx");
    struct Row {
        const char* name;
        std::vector<std::string> args;
        const tovix_test::Bytes& fed;
        const tovix_test::Bytes& expected;
    };
    const Row rows[] = {
        {"encode", {"-l9", "fifo", "got"}, input, container},
        {"decode", {"-d", "fifo", "got"}, container, input},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        bool fed = false;
        std::thread feeder([&] { fed = tovix_test::feed_fifo_with_a_pause(dir / "fifo", row.fed, 777, 50); });
        const RunResult result = tovix_test::run_tovix(row.args, dir.path());
        feeder.join();
        ASSERT_TRUE(fed);
        EXPECT_EQ(result.status, 0) << result.out;
        EXPECT_TRUE(tovix_test::read_file(dir / "got") == row.expected);
    }
}

// Whether the process is waiting in an open call; false once it has ended or if that can't be
// read.
bool waits_in_open(pid_t pid) {
    std::ifstream syscall_file("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    return syscall_file >> number && (number == SYS_openat
#ifdef SYS_open
                                      || number == SYS_open
#endif
                                     );
}

// Whether the process is waiting in a read call; false once it has ended or if that can't be read.
bool waits_in_read(pid_t pid) {
    std::ifstream syscall_file("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    return syscall_file >> number && number == SYS_read;
}

TEST_F(PipesAndFifos, TheBannerComesBeforeARunWaitsToOpenItsFiles) {
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    {
        std::ifstream own("/proc/self/syscall");
        long number = -1;
        if (!(own >> number)) GTEST_SKIP() << "/proc/PID/syscall can't be read here";
    }
    struct Row {
        const char* name;
        std::vector<std::string> args;
        bool fifo_is_output;
    };
    const Row rows[] = {
        {"output a fifo with no reader yet", {"in", "fifo"}, true},
        {"input a fifo with no writer yet", {"fifo", "got"}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        int out_pipe[2];
        ASSERT_EQ(pipe(out_pipe), 0);
        const pid_t pid = start_tovix(dir.path(), row.args, out_pipe, nullptr, [] {});
        close(out_pipe[1]);
        // Until the other side of the FIFO appears, the run can only wait in its open.
        while (!waits_in_open(pid)) usleep(1000);
        std::string seen;
        pollfd out{out_pipe[0], POLLIN, 0};
        char c;
        while (seen.size() < BANNER.size() && poll(&out, 1, 0) == 1 && read(out_pipe[0], &c, 1) == 1) seen += c;
        EXPECT_EQ(seen, BANNER) << "shown while the run waits";
        // The other side, so that the run can finish.
        const int other = open((dir / "fifo").c_str(), row.fifo_is_output ? O_RDONLY : O_WRONLY);
        EXPECT_GE(other, 0);
        if (row.fifo_is_output) {
            char chunk[4096];
            while (read(other, chunk, sizeof chunk) > 0) {
            }
        }
        close(other);
        std::string rest;
        while (read(out_pipe[0], &c, 1) == 1) rest += c;
        close(out_pipe[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << rest;
        EXPECT_NE(rest.find(" Bytes encoded to "), std::string::npos) << rest;
    }
}

// Two names for one file are refused only where writing would lose what is read: a regular file.
// A character device or a terminal named twice loses nothing.
TEST_F(PipesAndFifos, OneDeviceNamedTwiceIsNotRefusedOneRegularFileIs) {
    fs::create_symlink("/dev/null", dir / "null");
    struct Row {
        std::vector<std::string> args;
        int status;
        const char* line;  // the line after the banner
    };
    const Row rows[] = {
        {{"/dev/null", "/dev/null"}, 0, "0 Bytes encoded to 8 Bytes"},
        {{"/dev/null", "null"}, 0, "0 Bytes encoded to 8 Bytes"},
        {{"-d", "null", "/dev/null"}, 1, "unknown input file format"},
        {{"in", "in"}, 1, "input and output are the same file"},
        {{"-d", "in.tvx", "./in.tvx"}, 1, "input and output are the same file"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args.front() + " " + row.args.back());
        const RunResult result = tovix_test::run_tovix(row.args, dir.path());
        EXPECT_EQ(result.status, row.status);
        EXPECT_EQ(result.out.rfind(BANNER + row.line + "\n", 0), 0u) << result.out;
    }
    EXPECT_TRUE(read_text_file(dir / "in").size() > 0) << "the refused file is untouched";

}

// ---------------------------------------------------------------------------------------------
// Terminals, through a pseudo-terminal in raw mode (bytes pass unchanged): a compression refuses
// to pour its container onto one, a restore may; an interrupted run ends its progress line.

struct TerminalRun {
    std::string seen;  // everything the run wrote to the terminal
    int status = -1;   // exit status, -1 if it did not exit
    int signal_number = 0;
};

// Starts tovix in dir with args and a terminal as its standard input, output and error; `name`
// receives the terminal's own name before the run starts (args may name it). While the run goes
// on, `meanwhile` is given what it has written so far and the process id, until it returns true.
template <class Meanwhile>
TerminalRun run_on_terminal(const fs::path& dir, std::vector<std::string> args, Meanwhile meanwhile) {
    TerminalRun run;
    int master = -1, slave = -1;
    char name[256] = {};
    termios raw{};
    cfmakeraw(&raw);
    if (openpty(&master, &slave, name, &raw, nullptr) != 0) {
        ADD_FAILURE() << "no pseudo-terminal";
        return run;
    }
    for (std::string& arg : args)
        if (arg == "@tty") arg = name;
    std::vector<char*> argv{const_cast<char*>(TOVIX_BINARY)};
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(master);
        setsid();
        for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) dup2(slave, fd);
        close(slave);
        for (const int each : {SIGINT, SIGTERM, SIGHUP}) std::signal(each, SIG_DFL);
        if (chdir(dir.c_str()) != 0) _exit(127);
        execv(TOVIX_BINARY, argv.data());
        _exit(127);
    }
    close(slave);
    bool watching = true;
    char chunk[4096];
    for (;;) {
        pollfd ready{master, POLLIN, 0};
        const int count = poll(&ready, 1, watching ? 20 : 300'000);
        if (count < 0 && errno == EINTR) continue;
        if (count > 0) {
            const ssize_t n = read(master, chunk, sizeof chunk);
            if (n > 0) {
                run.seen.append(chunk, static_cast<std::size_t>(n));
            } else if (!(n < 0 && errno == EINTR)) {
                break;  // the run has closed the terminal (EIO on Linux)
            }
        } else if (count == 0 && !watching) {
            ADD_FAILURE() << "the run did not end";
            kill(pid, SIGKILL);
            break;
        }
        if (watching && meanwhile(run.seen, pid)) watching = false;
    }
    close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal_number = WTERMSIG(status);
    return run;
}

TEST_F(PipesAndFifos, CompressedDataIsNotWrittenToATerminalRestoredDataIs) {
    const std::string text = read_text_file(dir / "in");
    const std::string refused = BANNER + "compressed data not written to a terminal\n";
    struct Row {
        const char* name;
        std::vector<std::string> args;
        std::string seen;  // all the terminal shows, or "" for a restore checked below
    };
    const Row rows[] = {
        {"encode to standard output", {"in", "/dev/stdout"}, refused},
        {"encode to the terminal by its name", {"in", "@tty"}, refused},
        // Refused before the input is read: nothing typed is waited for.
        {"encode the terminal onto itself", {"/dev/stdin", "/dev/stdout"}, refused},
        {"restore to standard output", {"-d", "in.tvx", "/dev/stdout"}, ""},
        {"restore to the terminal by its name", {"-d", "in.tvx", "@tty"}, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const TerminalRun run = run_on_terminal(dir.path(), row.args, [](const std::string&, pid_t) { return true; });
        if (!row.seen.empty()) {
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.seen, row.seen);
        } else {
            EXPECT_EQ(run.status, 0) << run.seen;
            EXPECT_NE(run.seen.find(text), std::string::npos) << "the restored bytes are on the terminal";
        }
    }
}

TEST(Interrupts, AnInterruptedRunErasesItsProgressLine) {
    if (tovix_test::UNDER_EMULATOR) GTEST_SKIP() << tovix_test::EMULATOR_SKIP;
    ScratchDir dir;
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    // The run's input is a FIFO fed a piece at a time until its progress line shows (after about
    // a second of running), then it is interrupted.
    int fifo = -1;
    const std::string piece = tovix_test::to_text(tovix_test::random_bytes(1 << 16, 9));
    const TerminalRun run = run_on_terminal(dir.path(), {"fifo", "out"}, [&](const std::string& seen, pid_t pid) {
        if (fifo < 0) fifo = open((dir / "fifo").c_str(), O_WRONLY);  // meets the run's one open
        if (seen.size() > BANNER.size() && seen.find('\r', BANNER.size()) != std::string::npos) {
            kill(pid, SIGINT);
            return true;
        }
        EXPECT_EQ(write(fifo, piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
        return false;
    });
    if (fifo >= 0) close(fifo);
    EXPECT_EQ(run.signal_number, SIGINT);
    ASSERT_EQ(run.seen.rfind(BANNER, 0), 0u) << run.seen;
    // The line was drawn (a carriage return, the text) and then erased: a carriage return, blanks
    // over all of it, and a carriage return, with nothing after.
    const std::string line = run.seen.substr(BANNER.size());
    ASSERT_GE(line.size(), 3u);
    EXPECT_EQ(line.back(), '\r') << line;
    const std::size_t erase_start = line.rfind('\r', line.size() - 2);
    ASSERT_NE(erase_start, std::string::npos) << line;
    const std::string blanks = line.substr(erase_start + 1, line.size() - erase_start - 2);
    EXPECT_EQ(blanks.find_first_not_of(' '), std::string::npos) << line;
    const std::size_t drawn_start = line.rfind('\r', erase_start - 1);
    ASSERT_NE(drawn_start, std::string::npos) << line;
    const std::string drawn = line.substr(drawn_start + 1, erase_start - drawn_start - 1);
    EXPECT_NE(drawn.find("MB done"), std::string::npos) << line;
    EXPECT_GE(blanks.size(), drawn.find_last_not_of(' ') + 1) << "the blanks cover the text";
    EXPECT_FALSE(fs::exists(dir / "out"));
}

// ---------------------------------------------------------------------------------------------
// Signals. The input is a FIFO that the test keeps open, so the run waits for more input at a
// known point. The signal is sent once the run is in its codec (the handlers are armed before it
// starts): once it has written into its output, or, for a run that is to have written nothing
// yet, once it has taken all the input it was fed.

struct Interrupted {
    bool signalled = false;
    int signal_number = 0;
    int exit_status = -1;
};

// Starts tovix with args in dir, feeds `feed` into the FIFO named as its input, waits for the
// banner, runs `meanwhile` with the FIFO's descriptor and the run's process id, sends the signal and reaps the process.
// With ignore_signal the run starts with that signal ignored, as under nohup, and the FIFO is
// closed after the signal so that the run can finish.
template <class Meanwhile>
Interrupted interrupt_run(const fs::path& dir, const std::vector<std::string>& args, const std::string& feed,
                          int signal_number, Meanwhile meanwhile, bool ignore_signal = false) {
    Interrupted outcome;
    int out_pipe[2];
    if (pipe(out_pipe) != 0) return outcome;
    const pid_t pid = start_tovix(dir, args, out_pipe, nullptr, [&] {
        // Whatever this test inherited (a background job ignores SIGINT), the run starts with
        // the defaults, or with the one signal ignored on purpose.
        for (const int each : {SIGINT, SIGTERM, SIGHUP}) std::signal(each, SIG_DFL);
        if (ignore_signal) std::signal(signal_number, SIG_IGN);
    });
    close(out_pipe[1]);
    const int fifo = open((dir / "fifo").c_str(), O_WRONLY);  // meets the run's one open
    EXPECT_GE(fifo, 0);
    EXPECT_EQ(write(fifo, feed.data(), feed.size()), static_cast<ssize_t>(feed.size()));
    std::string seen;
    char c;
    while (seen.size() < BANNER.size() && read(out_pipe[0], &c, 1) == 1) seen += c;
    EXPECT_EQ(seen, BANNER);
    meanwhile(fifo, pid);
    kill(pid, signal_number);
    if (ignore_signal) close(fifo);
    int status = 0;
    // Bounded: a run that ignored the signal by mistake is killed rather than waited for forever
    // (after five minutes: a guard, far beyond the moment a signalled run takes to end).
    for (int tries = 0; waitpid(pid, &status, WNOHANG) == 0; ++tries) {
        if (tries == 30'000) {
            ADD_FAILURE() << "the run did not end";
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        usleep(10'000);
    }
    if (!ignore_signal) close(fifo);
    close(out_pipe[0]);
    outcome.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.signalled = WIFSIGNALED(status);
    outcome.signal_number = outcome.signalled ? WTERMSIG(status) : 0;
    return outcome;
}

std::string noise(std::size_t size) { return tovix_test::to_text(tovix_test::random_bytes(size, 5)); }

// Waits until `done` holds; a failure if it never does (after five minutes: a guard against a
// hang, far beyond what any run takes, not a measure of its speed).
template <class Condition>
void wait_until(Condition done, const char* what) {
    for (int tries = 0; !done(); ++tries) {
        if (tries == 30'000) {
            ADD_FAILURE() << "waited in vain until " << what;
            return;
        }
        usleep(10'000);
    }
}

// Until the run has read every byte fed into the FIFO.
void wait_until_taken(int fifo) {
    wait_until(
        [&] {
            int waiting = -1;
            return ioctl(fifo, FIONREAD, &waiting) == 0 && waiting == 0;
        },
        "the run took its input");
}

// The temporary files (the run's output before it takes its name) in dir.
std::vector<fs::path> temporary_files(const fs::path& dir) {
    std::vector<fs::path> found;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir))
        if (entry.path().filename().string().find(".tovix-unfinished-") != std::string::npos) found.push_back(entry.path());
    return found;
}

// Until the run has written into its temporary file.
void wait_until_written(const fs::path& dir) {
    wait_until(
        [&] {
            const std::vector<fs::path> found = temporary_files(dir);
            return found.size() == 1 && fs::file_size(found[0]) > 0;
        },
        "the run wrote into its output");
}

const std::string EARLIER = "an earlier result";

TEST(Interrupts, ASignalRemovesTheOutputThisRunMadeAndEndsTheProcessWithIt) {
    if (tovix_test::UNDER_EMULATOR) GTEST_SKIP() << tovix_test::EMULATOR_SKIP;
    {
        // A run that is to have written nothing is signalled once it waits in its read.
        std::ifstream own("/proc/self/syscall");
        long number = -1;
        if (!(own >> number)) GTEST_SKIP() << "/proc/PID/syscall can't be read here";
    }
    ScratchDir dir;
    // A container whose beginning the decoder can work on while it waits for the rest.
    write_text_file(dir / "big", noise(300'000));
    ASSERT_EQ(tovix_test::run_tovix({"big", "big.tvx"}, dir.path()).status, 0);
    const std::string container_start = read_text_file(dir / "big.tvx").substr(0, 200'000);
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);

    struct Row {
        const char* name;
        int signal_number;
        bool decode;
        bool output_existed;
        bool written;  // the run has written into its output when the signal comes
    };
    const Row rows[] = {
        {"SIGINT, encode, new output", SIGINT, false, false, true},
        {"SIGTERM, encode, an earlier output", SIGTERM, false, true, true},
        {"SIGHUP, decode, new output", SIGHUP, true, false, true},
        {"SIGTERM, decode, an earlier output", SIGTERM, true, true, true},
        {"SIGINT, encode, new output, nothing written", SIGINT, false, false, false},
        {"SIGTERM, encode, an earlier output, nothing written", SIGTERM, false, true, false},
        {"SIGHUP, decode, an earlier output, nothing written", SIGHUP, true, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove(dir / "out");
        if (row.output_existed) write_text_file(dir / "out", EARLIER);
        const std::vector<std::string> args =
            row.decode ? std::vector<std::string>{"-d", "fifo", "out"} : std::vector<std::string>{"fifo", "out"};
        // The run writes what each piece of its input gives, so a run that is to have written
        // nothing gets no input to encode, or a header cut short to decode, and is signalled
        // while it waits in its read for more.
        const std::string feed = row.decode ? container_start : noise(200'000);
        const std::string nothing_yet = row.decode ? feed.substr(0, 3) : std::string();
        const Interrupted outcome = interrupt_run(dir.path(), args, row.written ? feed : nothing_yet,
                                                  row.signal_number, [&](int fifo, pid_t pid) {
                                                      if (row.written) {
                                                          wait_until_written(dir.path());
                                                      } else {
                                                          wait_until_taken(fifo);
                                                          wait_until([&] { return waits_in_read(pid); },
                                                                     "the run waits for more input");
                                                      }
                                                  });
        EXPECT_TRUE(outcome.signalled);
        EXPECT_EQ(outcome.signal_number, row.signal_number);
        // An earlier output is whole however far the run had gone; a new name stays free.
        if (row.output_existed) {
            EXPECT_EQ(read_text_file(dir / "out"), EARLIER);
        } else {
            EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "out")));
        }
        EXPECT_TRUE(temporary_files(dir.path()).empty()) << "the temporary file goes with the run";
        EXPECT_TRUE(fs::is_fifo(dir / "fifo"));
    }
}

TEST(Interrupts, ASignalTouchesOnlyTheFileTheRunOpened) {
    if (tovix_test::UNDER_EMULATOR) GTEST_SKIP() << tovix_test::EMULATOR_SKIP;
    ScratchDir dir;
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    {
        // Someone else's file put at the output's name meanwhile is left alone.
        const Interrupted outcome = interrupt_run(dir.path(), {"fifo", "out"}, noise(100'000), SIGTERM, [&](int fifo, pid_t) {
            wait_until_taken(fifo);
            write_text_file(dir / "out", "someone else's file");
        });
        EXPECT_EQ(outcome.signal_number, SIGTERM);
        EXPECT_EQ(read_text_file(dir / "out"), "someone else's file");
        EXPECT_TRUE(temporary_files(dir.path()).empty());
    }
    {
        // Written through a symbolic link: the link stays, the file it leads to as it was.
        write_text_file(dir / "target", EARLIER);
        fs::create_symlink("target", dir / "link");
        const Interrupted outcome = interrupt_run(dir.path(), {"fifo", "link"}, noise(200'000), SIGINT,
                                                  [&](int, pid_t) { wait_until_written(dir.path()); });
        EXPECT_EQ(outcome.signal_number, SIGINT);
        EXPECT_TRUE(fs::is_symlink(dir / "link"));
        EXPECT_EQ(read_text_file(dir / "target"), EARLIER);
        EXPECT_TRUE(temporary_files(dir.path()).empty());
    }
    {
        // A signal the caller ignores (nohup) stays ignored: the run goes on and completes.
        const std::string input = noise(100'000);
        const Interrupted outcome =
            interrupt_run(dir.path(), {"fifo", "kept.tvx"}, input, SIGHUP, [](int fifo, pid_t) { wait_until_taken(fifo); }, true);
        EXPECT_FALSE(outcome.signalled);
        EXPECT_EQ(outcome.exit_status, 0);
        write_text_file(dir / "kept", input);
        ASSERT_EQ(tovix_test::run_tovix({"kept", "again.tvx"}, dir.path()).status, 0);
        EXPECT_TRUE(read_text_file(dir / "kept.tvx") == read_text_file(dir / "again.tvx"));
    }
}

}  // namespace
