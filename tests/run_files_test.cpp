// Opening a run's two files in-process: each name is opened once, the pair is compared as opened,
// and only then is the output emptied. The seams between the steps let a test change what a name
// leads to exactly where a race would, without a timing loop.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <sys/stat.h>

#include "cli/run_files.h"
#include "files_and_processes.h"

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

TEST(OpenRunFiles, ChecksInOrderAndEmptiesOnlyADifferentOutput) {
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
            EXPECT_EQ(fs::file_size(fixture.dir / row.output), 0u) << "emptied once known to be another file";
        } else {
            EXPECT_STREQ(message, row.message);
        }
        EXPECT_EQ(files.messages, stdout);
        EXPECT_EQ(read_text_file(fixture.dir / "in"), INPUT_BYTES);
        if (row.message != nullptr && std::string(row.output) != "out") {
            EXPECT_EQ(read_text_file(fixture.dir / "out"), OLD_OUTPUT);
        }
    }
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
    {
        // Swapped once the output is open: the run empties and writes the file it opened, and the
        // name now leading to the input changes nothing.
        Fixture fixture;
        Swap swap{fixture.dir / "out", fixture.dir / "in"};
        OpenHooks hooks;
        hooks.after_output_opened = point_output_at_input;
        hooks.context = &swap;
        RunFiles files;
        ASSERT_EQ(fixture.open(files, "in", "out", &hooks), nullptr);
        ASSERT_GE(std::fputs("written", files.output), 0);
        EXPECT_EQ(files.close(), tovix::Status::ok);
        EXPECT_EQ(read_text_file(fixture.dir / "in"), INPUT_BYTES);
    }
}

}  // namespace
