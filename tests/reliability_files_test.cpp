// Faults of the file system, through the real binary: a full device, outputs that cannot be
// created, inputs that cannot be read, the input named again as the output, and awkward names.
// After every run, failed or not, each input file keeps its bytes and its modification time.
// Then the same failures in-process, on streams that fail on purpose.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include "tovix/tovix.h"
#include "codec_test_support.h"
#include "files_and_processes.h"

namespace fs = std::filesystem;
using tovix::Status;
using tovix_test::BANNER;
using tovix_test::read_text_file;
using tovix_test::RunResult;
using tovix_test::ScratchDir;
using tovix_test::write_text_file;

namespace {

std::string text_sample() {
    std::string text;
    for (int i = 0; i < 200; ++i) text += "line " + std::to_string(i) + ": the rank of a symbol after its context\n";
    return text;
}

// Poorly predictable bytes, so that the container outgrows the codec's 64 KiB output buffer and
// a full device fails in the middle of the run, not only at the final flush.
std::string noise_sample() { return tovix_test::to_text(tovix_test::random_bytes(120'000, 99)); }

struct FileState {
    std::string bytes;
    timespec mtime{};
};

FileState state_of(const fs::path& path) {
    FileState state;
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) state.mtime = st.st_mtim;
    state.bytes = read_text_file(path);
    return state;
}

// The case directory: in (text), in.tvx (its container), big and big.tvx (noise), hard (a hard
// link to in), soft (a symbolic link to in), tvx_hard (a hard link to in.tvx), dir (an empty
// directory). The containers are made by the binary itself.
class ReliabilityFiles : public testing::Test {
protected:
    ScratchDir dir;
    std::map<std::string, FileState> inputs;

    void SetUp() override {
        write_text_file(dir / "in", text_sample());
        write_text_file(dir / "big", noise_sample());
        ASSERT_EQ(run({"in", "in.tvx"}).status, 0);
        ASSERT_EQ(run({"big", "big.tvx"}).status, 0);
        fs::create_hard_link(dir / "in", dir / "hard");
        fs::create_symlink("in", dir / "soft");
        fs::create_hard_link(dir / "in.tvx", dir / "tvx_hard");
        fs::create_directory(dir / "dir");
        // Set every input's time well in the past, so that any write to it would show.
        for (const char* name : {"in", "big", "in.tvx", "big.tvx"}) {
            const timespec times[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
            ASSERT_EQ(utimensat(AT_FDCWD, (dir / name).c_str(), times, 0), 0);
            inputs[name] = state_of(dir / name);
        }
    }

    RunResult run(const std::vector<std::string>& args) { return tovix_test::run_tovix(args, dir.path()); }

    void expect_inputs_untouched() {
        for (const auto& [name, before] : inputs) {
            const FileState after = state_of(dir / name);
            EXPECT_TRUE(after.bytes == before.bytes) << name << " changed";
            EXPECT_EQ(after.mtime.tv_sec, before.mtime.tv_sec) << name;
            EXPECT_EQ(after.mtime.tv_nsec, before.mtime.tv_nsec) << name;
        }
    }
};

std::string join(const std::vector<std::string>& args) {
    std::string text;
    for (const std::string& arg : args) text += "[" + arg + "]";
    return text;
}

TEST_F(ReliabilityFiles, EveryFailurePrintsItsLineAndLeavesTheInputsAlone) {
    struct Row {
        std::vector<std::string> args;
        const char* message;
    };
    const Row rows[] = {
        // A full device: the writes fail (at the final flush for a small output, in the middle of
        // the run for a large one).
        {{"in", "/dev/full"}, "can't write output file"},
        {{"big", "/dev/full"}, "can't write output file"},
        {{"-d", "in.tvx", "/dev/full"}, "can't write output file"},
        {{"-d", "big.tvx", "/dev/full"}, "can't write output file"},
        // Outputs that cannot be created.
        {{"in", "dir"}, "can't open output file"},
        {{"-d", "in.tvx", "dir"}, "can't open output file"},
        {{"in", "nodir/out"}, "can't open output file"},
        // A directory opens for reading but cannot be read.
        {{"dir", "out"}, "can't read input file"},
        {{"-d", "dir", "out"}, "can't read input file"},
        // The input named again as the output, through a path, a hard link and a symbolic link.
        {{"in", "in"}, "input and output are the same file"},
        {{"in", "./in"}, "input and output are the same file"},
        {{"in", "hard"}, "input and output are the same file"},
        {{"in", "soft"}, "input and output are the same file"},
        {{"soft", "in"}, "input and output are the same file"},
        {{"-d", "in.tvx", "in.tvx"}, "input and output are the same file"},
        {{"-d", "in.tvx", "tvx_hard"}, "input and output are the same file"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(join(row.args));
        const RunResult result = run(row.args);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, BANNER + row.message + "\n");
        EXPECT_EQ(result.err, "");
        expect_inputs_untouched();
    }
    EXPECT_FALSE(fs::exists(dir / "nodir"));
    EXPECT_TRUE(fs::is_directory(dir / "dir"));
    EXPECT_TRUE(fs::is_empty(dir / "dir"));
    // The reading failures come after the pre-check, which has created the output, empty.
    EXPECT_EQ(read_text_file(dir / "out"), "");
}

TEST_F(ReliabilityFiles, AwkwardNamesWorkBothWays) {
    struct Row {
        std::string source;     // encoded from
        std::string container;  // into, then decoded from (as the second-to-last argument)
        std::string restored;   // into
    };
    const Row rows[] = {
        // A name beginning with '-' can only be the last argument; as the input it needs a path.
        {"in", "-out.tvx", "-restored"},
        {"in", "name with spaces.tvx", "restored with spaces"},
        {"in", "gr\xc3\xbc\xc3\x9f \xe2\x82\xac.tvx", "not utf-8 \xff\xfe\x80"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.container);
        const RunResult encoded = run({row.source, row.container});
        EXPECT_EQ(encoded.status, 0) << encoded.out;
        EXPECT_EQ(encoded.out.rfind(BANNER, 0), 0u);
        EXPECT_EQ(read_text_file(dir / row.container), read_text_file(dir / "in.tvx"));

        const std::string container_arg = row.container[0] == '-' ? "./" + row.container : row.container;
        const RunResult decoded = run({"-d", container_arg, row.restored});
        EXPECT_EQ(decoded.status, 0) << decoded.out;
        EXPECT_EQ(read_text_file(dir / row.restored), text_sample());
        expect_inputs_untouched();
    }
}

// A file of 2 GiB or more opens and reads like any other, also where file offsets would be 32
// bits wide by default: a container followed by a sparse stretch of zeros up to just past 2 GiB
// decodes, and the bytes after its tail record are ignored.
TEST(ReliabilityLargeFiles, AnInputPast2GiBOpens) {
    ScratchDir dir;
    write_text_file(dir / "large.tvx", std::string("\xEA\x00\x02\x00\x07\x00\x00\x00", 8));
    std::error_code error;
    fs::resize_file(dir / "large.tvx", (std::uintmax_t{1} << 31) + 8, error);
    if (error) GTEST_SKIP() << "no room for a sparse 2 GiB file here: " << error.message();
    const RunResult decoded = tovix_test::run_tovix({"-d", "large.tvx", "out"}, dir.path());
    EXPECT_EQ(decoded.out.rfind(BANNER + "8 Bytes decoded to 0 Bytes\n", 0), 0u) << decoded.out;
    EXPECT_EQ(decoded.status, 0);
    EXPECT_EQ(read_text_file(dir / "out"), "");
}

// ---------------------------------------------------------------------------------------------
// In-process: streams whose reads or writes fail on purpose.

struct FaultyStream {
    std::string data;             // what a read hands out, or what a write has taken
    std::size_t position = 0;
    std::size_t fail_after = 0;   // bytes that pass before every further call fails (reads: short of the end)
};

ssize_t faulty_read(void* cookie, char* buffer, std::size_t size) {
    auto& stream = *static_cast<FaultyStream*>(cookie);
    if (stream.position == stream.data.size()) return 0;
    if (stream.position >= stream.fail_after) {
        errno = EIO;
        return -1;
    }
    const std::size_t step = std::min({size, stream.data.size() - stream.position, stream.fail_after - stream.position});
    std::memcpy(buffer, stream.data.data() + stream.position, step);
    stream.position += step;
    return static_cast<ssize_t>(step);
}

ssize_t faulty_write(void* cookie, const char* buffer, std::size_t size) {
    auto& stream = *static_cast<FaultyStream*>(cookie);
    if (stream.data.size() + size > stream.fail_after) {
        errno = ENOSPC;
        return -1;
    }
    stream.data.append(buffer, size);
    return static_cast<ssize_t>(size);
}

std::FILE* open_faulty(FaultyStream& stream, const char* mode) {
    cookie_io_functions_t functions{};
    functions.read = faulty_read;
    functions.write = faulty_write;
    return fopencookie(&stream, mode, functions);
}

std::string encode_in_process(const std::string& file) {
    return tovix_test::to_text(tovix_test::encode_bytes(tovix_test::to_bytes(file)).output);
}

// Encodes (at the default modes) or decodes between two failing streams; the codec's status.
Status run_on_faulty_streams(bool decode, FaultyStream& in, FaultyStream& out) {
    std::FILE* input = open_faulty(in, "rb");
    std::FILE* output = open_faulty(out, "wb");
    EXPECT_TRUE(input && output);
    if (!input || !output) {
        if (input) std::fclose(input);
        if (output) std::fclose(output);
        return Status::ok;  // fails the caller's expectation too
    }
    tovix::Counts counts;
    const Status status =
        decode ? tovix::decode_stream(input, output, counts) : tovix::encode_stream(input, output, {}, counts);
    std::fclose(input);
    std::fclose(output);
    return status;
}

TEST(ReliabilityStreams, AFailedWriteIsAFailureEvenWhenOnlyTheFinalFlushFails) {
    const std::string small = text_sample();
    const std::string large = noise_sample();
    const std::string small_container = encode_in_process(small);
    const std::string large_container = encode_in_process(large);
    struct Row {
        const char* name;
        bool decode;
        const std::string& input;
        std::size_t output_room;  // bytes the output takes before its writes fail
    };
    const Row rows[] = {
        // stdio keeps a small output in its own buffer: only the flush at the end fails.
        {"encode, nothing fits", false, small, 0},
        {"encode, all but the last byte fit", false, small, small_container.size() - 1},
        {"encode, the middle of a large output", false, large, 70'000},
        {"decode, nothing fits", true, small_container, 0},
        {"decode, all but the last byte fit", true, small_container, small.size() - 1},
        {"decode, the middle of a large output", true, large_container, 70'000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FaultyStream in{row.input, 0, row.input.size()};
        FaultyStream out{"", 0, row.output_room};
        const Status status = run_on_faulty_streams(row.decode, in, out);
        EXPECT_EQ(status, Status::write_error);
        EXPECT_STREQ(tovix::status_message(status), "can't write output file");
    }
}

TEST(ReliabilityStreams, AReadErrorIsNeitherTheEndOfTheInputNorDamage) {
    const std::string large = noise_sample();
    const std::string container = encode_in_process(large);
    struct Row {
        const char* name;
        bool decode;
        const std::string& input;
        std::size_t fail_after;
    };
    const Row rows[] = {
        {"encode, at once", false, large, 0},
        {"encode, in the middle", false, large, 60'000},
        {"decode, inside the header", true, container, 3},
        {"decode, in the middle", true, container, 60'000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FaultyStream in{row.input, 0, row.fail_after};
        FaultyStream out{"", 0, SIZE_MAX};
        const Status status = run_on_faulty_streams(row.decode, in, out);
        EXPECT_EQ(status, Status::read_error);
        EXPECT_STREQ(tovix::status_message(status), "can't read input file");
    }
}

}  // namespace
