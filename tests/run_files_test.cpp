// Opening a run's two files in-process: each name is opened once, the pair is compared as opened,
// and a regular output is written under a temporary name that takes the output's only when the
// run succeeds; what a run that ends leaves of its output. The seams between the steps let a test
// change what a name leads to exactly where a race would, without a timing loop, or stop the run
// there.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <csignal>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cli/command_line.h"
#include "cli/output_file.h"
#include "cli/run_files.h"
#include "files_and_processes.h"
#include "test_environment.h"

namespace fs = std::filesystem;
using tovix::OpenHooks;
using tovix::RunFiles;
using tovix_test::ScratchDir;

namespace {

using tovix_test::read_text_file;
using tovix_test::write_text_file;

const std::string INPUT_BYTES = "the input, which no run may change\n";
const std::string OLD_OUTPUT = "an earlier output\n";

// in, out (an earlier output), hard (a hard link to in), soft (a symbolic link to in), dir.
struct Fixture {
    ScratchDir dir;
    Fixture() {
        write_text_file(dir / "in", INPUT_BYTES);
        write_text_file(dir / "out", OLD_OUTPUT);
        fs::create_hard_link(dir / "in", dir / "hard");
        fs::create_symlink("in", dir / "soft");
        fs::create_directory(dir / "dir");
    }
    const char* open(RunFiles& files, const std::string& input, const std::string& output,
                     const OpenHooks* hooks = nullptr) {
        input_path = (dir / input).string();
        output_path = (dir / output).string();
        return tovix::open_run_files(files, input_path.c_str(), output_path.c_str(), hooks);
    }
    std::string input_path;
    std::string output_path;
};

// The temporary files a run has left in dir.
std::vector<std::string> temporary_files(const fs::path& dir) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.find(tovix::TEMPORARY_NAME_MARK) != std::string::npos) names.push_back(name);
    }
    return names;
}

TEST(OpenRunFiles, ChecksInOrderAndChangesNothingWhileOpening) {
    struct Row {
        const char* input;
        const char* output;
        const char* message;  // nullptr: both open
    };
    const Row rows[] = {
        {"in", "out", nullptr},
        {"in", "new", nullptr},
        {"missing", "out", "can't open input file"},
        {"missing", "in", "can't open input file"},
        {"in", "in", "input and output are the same file"},
        {"in", "hard", "input and output are the same file"},
        {"in", "soft", "input and output are the same file"},
        {"soft", "in", "input and output are the same file"},
        {"in", "dir", "can't open output file"},
        {"in", "nodir/out", "can't open output file"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.input) + " -> " + row.output);
        Fixture fixture;
        RunFiles files;
        const char* message = fixture.open(files, row.input, row.output);
        if (row.message == nullptr) {
            EXPECT_EQ(message, nullptr);
            EXPECT_TRUE(files.input && files.output);
            EXPECT_TRUE(files.output_is_regular);
            EXPECT_EQ(files.output_file.target_existed, std::string(row.output) == "out");
            EXPECT_EQ(fs::exists(fixture.dir / row.output), std::string(row.output) == "out")
                << "a new name is given only to a result";
            EXPECT_EQ(temporary_files(fixture.dir.path()).size(), 1u) << "the output is written under a temporary name";
        } else {
            EXPECT_STREQ(message, row.message);
            EXPECT_TRUE(temporary_files(fixture.dir.path()).empty());
        }
        EXPECT_EQ(files.messages, stdout);
        EXPECT_EQ(read_text_file(fixture.dir / "in"), INPUT_BYTES);
        EXPECT_EQ(read_text_file(fixture.dir / "out"), OLD_OUTPUT);
    }
}

// The current umask, which every creation is narrowed by.
mode_t current_umask() {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

mode_t permission_bits(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

TEST(OpenRunFiles, ANewOutputHasTheInputsPermissionsFromTheStartAndAnExistingOneKeepsItsOwn) {
    struct Row {
        mode_t input_mode;
        const char* output;
        mode_t output_mode;  // before the umask; for "out", the mode it had before the run
    };
    const Row rows[] = {
        {0600, "new", 0600},
        {0640, "new", 0640},
        {0755, "new", 0755},
        {04755 | S_ISGID | S_ISVTX, "new", 0755},  // never set-user-id, set-group-id or sticky
        {0600, "out", 0664},
        {0666, "out", 0600},
    };
    const mode_t mask = current_umask();
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.input_mode) + " -> " + row.output);
        Fixture fixture;
        ASSERT_EQ(chmod((fixture.dir / "in").c_str(), row.input_mode), 0);
        const bool existing = std::string(row.output) == "out";
        if (existing) {
            ASSERT_EQ(chmod((fixture.dir / "out").c_str(), row.output_mode), 0);
        }
        RunFiles files;
        ASSERT_EQ(fixture.open(files, "in", row.output), nullptr);
        // Before a byte is written: the temporary file already has the mode the output is to have.
        EXPECT_EQ(permission_bits(files.output_file.temporary), existing ? row.output_mode : row.output_mode & ~mask);
        ASSERT_GE(std::fputs("written", files.output), 0);
        EXPECT_EQ(files.finish(tovix::Status::ok), tovix::Status::ok);
        EXPECT_EQ(permission_bits(fixture.dir / row.output), existing ? row.output_mode : row.output_mode & ~mask);
        EXPECT_EQ(read_text_file(fixture.dir / row.output), "written");
    }
}

TEST(OpenRunFiles, AnInputThatIsNotARegularFileGivesTheDefaultMode) {
    Fixture fixture;
    RunFiles files;
    const std::string output = (fixture.dir / "new").string();
    ASSERT_EQ(tovix::open_run_files(files, "/dev/null", output.c_str()), nullptr);
    EXPECT_EQ(permission_bits(files.output_file.temporary), 0666 & ~current_umask());
}

timespec modification_time(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
    return status.st_mtim;
}

// finish() on each outcome: what is left of an output that existed or not, with nothing or
// something written. A file that was there is replaced only by a success.
TEST(RunFilesFinish, LeavesWhatTheRulesSay) {
    enum class Left { as_before, written, empty, removed };
    struct Row {
        const char* name;
        const char* output;  // "out" existed, "new" did not
        const char* written;  // nullptr: nothing reaches the file
        tovix::Status status;
        Left left;
    };
    using tovix::Status;
    const Row rows[] = {
        {"success", "out", "result", Status::ok, Left::written},
        {"success, new output", "new", "result", Status::ok, Left::written},
        {"success with nothing written empties the output", "out", nullptr, Status::ok, Left::empty},
        {"failure before the first byte", "out", nullptr, Status::unknown_format, Left::as_before},
        {"failure before the first byte, new output", "new", nullptr, Status::out_of_memory, Left::removed},
        {"read error before the first byte", "out", nullptr, Status::read_error, Left::as_before},
        {"damage after some bytes leaves an existing output", "out", "prefix", Status::damaged_input, Left::as_before},
        {"damage after some bytes keeps them under a new name", "new", "prefix", Status::damaged_input,
         Left::written},
        {"a failed read after some bytes keeps them under a new name", "new", "prefix", Status::read_error,
         Left::written},
        {"bytes the trailer disproves are not kept", "new", "wrong", Status::checksum_mismatch, Left::removed},
        {"bytes the trailer disproves leave an existing output", "out", "wrong", Status::checksum_mismatch,
         Left::as_before},
        {"a failed write leaves an existing output", "out", "partial", Status::write_error, Left::as_before},
        {"a failed write leaves no new output", "new", "partial", Status::write_error, Left::removed},
        {"a failed first write leaves an existing output", "out", nullptr, Status::write_error, Left::as_before},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture fixture;
        const timespec old_time{978307200, 123456789};
        const timespec times[2] = {old_time, old_time};
        ASSERT_EQ(utimensat(AT_FDCWD, (fixture.dir / "out").c_str(), times, 0), 0);
        const timespec input_time{1000000000, 987654321};
        const timespec input_times[2] = {input_time, input_time};
        ASSERT_EQ(utimensat(AT_FDCWD, (fixture.dir / "in").c_str(), input_times, 0), 0);
        RunFiles files;
        ASSERT_EQ(fixture.open(files, "in", row.output), nullptr);
        if (row.written != nullptr) {
            ASSERT_GE(std::fputs(row.written, files.output), 0);
            ASSERT_EQ(std::fflush(files.output), 0);
        }
        EXPECT_EQ(files.finish(row.status), row.status);
        const fs::path output = fixture.dir / row.output;
        switch (row.left) {
            case Left::as_before:
                EXPECT_EQ(read_text_file(output), OLD_OUTPUT);
                EXPECT_EQ(modification_time(output).tv_sec, old_time.tv_sec);
                EXPECT_EQ(modification_time(output).tv_nsec, old_time.tv_nsec);
                break;
            case Left::written:
            case Left::empty:
                EXPECT_EQ(read_text_file(output), row.left == Left::empty ? "" : row.written);
                if (row.status == Status::ok) {
                    EXPECT_EQ(modification_time(output).tv_sec, input_time.tv_sec) << "the input's time";
                    EXPECT_EQ(modification_time(output).tv_nsec, input_time.tv_nsec);
                }
                break;
            case Left::removed: EXPECT_FALSE(fs::exists(fs::symlink_status(output))); break;
        }
        EXPECT_EQ(read_text_file(fixture.dir / "in"), INPUT_BYTES);
        EXPECT_TRUE(temporary_files(fixture.dir.path()).empty()) << "no temporary file is left";
    }
}

TEST(RunFilesFinish, ASymbolicLinkStaysALinkAndOnlyASuccessReplacesTheFileItLeadsTo) {
    for (const tovix::Status status : {tovix::Status::write_error, tovix::Status::ok}) {
        SCOPED_TRACE(status == tovix::Status::ok ? "success" : "failed write");
        Fixture fixture;
        fs::create_directory(fixture.dir / "sub");
        fs::rename(fixture.dir / "out", fixture.dir / "sub" / "out");
        fs::create_symlink("sub/out", fixture.dir / "link");
        RunFiles files;
        ASSERT_EQ(fixture.open(files, "in", "link"), nullptr);
        EXPECT_EQ(temporary_files(fixture.dir / "sub").size(), 1u) << "written beside the file the link leads to";
        ASSERT_GE(std::fputs("written", files.output), 0);
        ASSERT_EQ(std::fflush(files.output), 0);
        EXPECT_EQ(files.finish(status), status);
        EXPECT_TRUE(fs::is_symlink(fixture.dir / "link"));
        EXPECT_EQ(read_text_file(fixture.dir / "sub" / "out"), status == tovix::Status::ok ? "written" : OLD_OUTPUT);
        EXPECT_TRUE(temporary_files(fixture.dir / "sub").empty());
    }
}

// A replaced output is a new file: a hard link to the old one keeps the old bytes.
TEST(RunFilesFinish, AReplacedOutputIsANewFile) {
    Fixture fixture;
    fs::create_hard_link(fixture.dir / "out", fixture.dir / "other_name");
    RunFiles files;
    ASSERT_EQ(fixture.open(files, "in", "out"), nullptr);
    ASSERT_GE(std::fputs("written", files.output), 0);
    EXPECT_EQ(files.finish(tovix::Status::ok), tovix::Status::ok);
    EXPECT_EQ(read_text_file(fixture.dir / "out"), "written");
    EXPECT_EQ(read_text_file(fixture.dir / "other_name"), OLD_OUTPUT);
}

TEST(OpenRunFiles, AReadOnlyInputNamedTwiceIsTheSameFileNotAnUnwritableOutput) {
    Fixture fixture;
    fs::permissions(fixture.dir / "in", fs::perms::owner_read);
    RunFiles files;
    // As root the file opens for writing all the same; either way it is refused as the input.
    EXPECT_STREQ(fixture.open(files, "in", "in"), "input and output are the same file");
    EXPECT_EQ(read_text_file(fixture.dir / "in"), INPUT_BYTES);
}

// The output's name is made to lead to the input at the moment a check by name and a second open
// would have been fooled.
struct Swap {
    fs::path output;
    fs::path input;
};

void point_output_at_input(void* context) {
    auto& swap = *static_cast<Swap*>(context);
    fs::remove(swap.output);
    fs::create_symlink(swap.input, swap.output);
}

TEST(OpenRunFiles, AnOutputNameSwappedForTheInputNeverChangesTheInput) {
    {
        // Swapped after the input is open and before the output is: the output opens onto the
        // input itself, untruncated, and the comparison of the open files refuses it.
        Fixture fixture;
        Swap swap{fixture.dir / "out", fixture.dir / "in"};
        OpenHooks hooks;
        hooks.after_input_opened = point_output_at_input;
        hooks.context = &swap;
        RunFiles files;
        EXPECT_STREQ(fixture.open(files, "in", "out", &hooks), "input and output are the same file");
        EXPECT_EQ(read_text_file(fixture.dir / "in"), INPUT_BYTES);
    }
    for (const tovix::Status status : {tovix::Status::write_error, tovix::Status::ok}) {
        // Swapped once the output is open: the run writes its temporary file, a failed run
        // removes nothing by the name, and a finished one replaces the name (the link), never
        // the file it leads to.
        Fixture fixture;
        Swap swap{fixture.dir / "out", fixture.dir / "in"};
        OpenHooks hooks;
        hooks.after_output_opened = point_output_at_input;
        hooks.context = &swap;
        RunFiles files;
        ASSERT_EQ(fixture.open(files, "in", "out", &hooks), nullptr);
        ASSERT_GE(std::fputs("written", files.output), 0);
        EXPECT_EQ(files.finish(status), status);
        EXPECT_EQ(read_text_file(fixture.dir / "in"), INPUT_BYTES);
        if (status == tovix::Status::ok) {
            EXPECT_FALSE(fs::is_symlink(fixture.dir / "out"));
            EXPECT_EQ(read_text_file(fixture.dir / "out"), "written");
        } else {
            EXPECT_TRUE(fs::is_symlink(fixture.dir / "out"));
        }
    }
}

void raise_sigterm(void*) { raise(SIGTERM); }

// A signal at the moments around the output's creation, by the seams: the run is stopped there
// by SIGTERM in a child process, whose handlers must already be in place. Before the output
// exists nothing is left to remove; right after its temporary file is made (the signal is held
// until the file is marked for the handler), the file goes with the run.
TEST(Interrupts, ASignalAsTheOutputIsCreatedLeavesNoFile) {
    if (tovix_test::UNDER_EMULATOR) GTEST_SKIP() << tovix_test::EMULATOR_SKIP;
    struct Row {
        const char* name;
        bool after_output;  // stopped once the output is open, else once the input is
        bool output_existed;
    };
    const Row rows[] = {
        {"once the input is open", false, true},
        {"once the output is open, new name", true, false},
        {"once the output is open, an earlier output", true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture fixture;
        if (!row.output_existed) fs::remove(fixture.dir / "out");
        const std::string input = (fixture.dir / "in").string();
        const std::string output = (fixture.dir / "out").string();
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            tovix::ScanResult scan;
            scan.action = tovix::ScanAction::encode;
            scan.input_path = input.c_str();
            scan.output_path = output.c_str();
            OpenHooks hooks;
            (row.after_output ? hooks.after_output_opened : hooks.after_input_opened) = raise_sigterm;
            tovix::run_files(scan, &hooks);
            _exit(0);  // not reached: the signal ends the run
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "ended by the signal";
        EXPECT_TRUE(temporary_files(fixture.dir.path()).empty()) << "the temporary file goes with the run";
        if (row.output_existed) {
            EXPECT_EQ(read_text_file(fixture.dir / "out"), OLD_OUTPUT);
        } else {
            EXPECT_FALSE(fs::exists(fs::symlink_status(fixture.dir / "out")));
        }
        EXPECT_EQ(read_text_file(fixture.dir / "in"), INPUT_BYTES);
    }
}

}  // namespace
