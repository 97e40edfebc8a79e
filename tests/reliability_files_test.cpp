// Files and streams: awkward names and a file past 2 GiB through the real binary, each run
// leaving its input's bytes and modification time alone; then, in-process, streams whose reads or
// writes fail on purpose. What the binary prints and leaves when it meets a full device, a
// directory or the input named again as the output are rows of the command-line table
// (cli_test.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tovix/tovix.h"
#include "codec_test_support.h"
#include "files_and_processes.h"
#include "test_environment.h"

namespace fs = std::filesystem;
using tovix::Status;
using tovix_test::BANNER;
using tovix_test::Bytes;
using tovix_test::read_file;
using tovix_test::RunResult;
using tovix_test::ScratchDir;
using tovix_test::write_file;

namespace {

struct FileState {
    Bytes bytes;
    timespec mtime{};
};

FileState state_of(const fs::path& path) {
    FileState state;
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) state.mtime = st.st_mtim;
    state.bytes = read_file(path);
    return state;
}

TEST(ReliabilityFiles, AwkwardNamesWorkBothWays) {
    ScratchDir dir;
    const Bytes text = tovix_test::text_bytes(9000, 1);
    write_file(dir / "in", text);
    ASSERT_EQ(tovix_test::run_tovix({"in", "in.tvx"}, dir.path()).status, 0);
    // Every input's time well in the past, so that any write to it would show.
    const timespec times[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
    for (const char* name : {"in", "in.tvx"}) ASSERT_EQ(utimensat(AT_FDCWD, (dir / name).c_str(), times, 0), 0);
    const FileState in = state_of(dir / "in");
    const FileState container = state_of(dir / "in.tvx");
    const auto expect_unchanged = [&](const char* name, const FileState& before) {
        const FileState after = state_of(dir / name);
        EXPECT_TRUE(after.bytes == before.bytes) << name << " changed";
        EXPECT_EQ(after.mtime.tv_sec, before.mtime.tv_sec) << name;
        EXPECT_EQ(after.mtime.tv_nsec, before.mtime.tv_nsec) << name;
    };

    struct Row {
        std::string container;  // encoded into, then decoded from (as the second-to-last argument)
        std::string restored;   // decoded into
    };
    const Row rows[] = {
        // A name beginning with '-' can only be the last argument; as the input it needs a path.
        {"-out.tvx", "-restored"},
        {"name with spaces.tvx", "restored with spaces"},
        {"gr\xc3\xbc\xc3\x9f \xe2\x82\xac.tvx", "not utf-8 \xff\xfe\x80"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.container);
        const RunResult encoded = tovix_test::run_tovix({"in", row.container}, dir.path());
        EXPECT_EQ(encoded.status, 0) << encoded.out;
        EXPECT_EQ(encoded.out.rfind(BANNER, 0), 0u);
        EXPECT_TRUE(read_file(dir / row.container) == container.bytes);

        const std::string container_arg = row.container[0] == '-' ? "./" + row.container : row.container;
        const RunResult decoded = tovix_test::run_tovix({"-d", container_arg, row.restored}, dir.path());
        EXPECT_EQ(decoded.status, 0) << decoded.out;
        EXPECT_TRUE(read_file(dir / row.restored) == text);
        expect_unchanged("in", in);
        expect_unchanged("in.tvx", container);
    }
}

// A file of 2 GiB or more opens and reads like any other, also where file offsets would be 32
// bits wide by default: a container followed by a sparse stretch of zeros up to just past 2 GiB
// decodes, and the bytes after its tail record are ignored.
TEST(ReliabilityLargeFiles, AnInputPast2GiBOpens) {
    ScratchDir dir;
    write_file(dir / "large.tvx", {0xEA, 0x00, 0x02, 0x00, 0x07, 0x00, 0x00, 0x00});
    std::error_code error;
    fs::resize_file(dir / "large.tvx", (std::uintmax_t{1} << 31) + 8, error);
    if (error) GTEST_SKIP() << "no room for a sparse 2 GiB file here: " << error.message();
    const RunResult decoded = tovix_test::run_tovix({"-d", "large.tvx", "out"}, dir.path());
    EXPECT_EQ(decoded.out.rfind(BANNER + "8 Bytes decoded to 0 Bytes\n", 0), 0u) << decoded.out;
    EXPECT_EQ(decoded.status, 0);
    EXPECT_TRUE(read_file(dir / "out").empty());
}

// ---------------------------------------------------------------------------------------------
// In-process: streams whose reads or writes fail on purpose.

struct FaultyStream {
    Bytes data;                   // what a read hands out, or what a write has taken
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
    stream.data.insert(stream.data.end(), buffer, buffer + size);
    return static_cast<ssize_t>(size);
}

std::FILE* open_faulty(FaultyStream& stream, const char* mode) {
    cookie_io_functions_t functions{};
    functions.read = faulty_read;
    functions.write = faulty_write;
    return fopencookie(&stream, mode, functions);
}

// Encodes (at the given modes) or decodes between two failing streams; the codec's status.
Status run_on_faulty_streams(bool decode, FaultyStream& in, FaultyStream& out, const tovix::Options& options = {}) {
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
        decode ? tovix::decode_stream(input, output, counts) : tovix::encode_stream(input, output, options, counts);
    std::fclose(input);
    std::fclose(output);
    return status;
}

// A read error is neither the end of the input nor damage, and a failed write is a failure even
// when only the final flush fails.
TEST(ReliabilityStreams, AFailedReadOrWriteIsReportedAsSuch) {
    const Bytes small = tovix_test::text_bytes(9000, 1);
    // Poorly predictable bytes: the container outgrows the codec's 64 KiB output buffer.
    const Bytes large = tovix_test::random_bytes(120'000, 99);
    const Bytes small_container = tovix_test::encode_bytes(small).output;
    const Bytes large_container = tovix_test::encode_bytes(large).output;
    struct Row {
        const char* name;
        bool decode;
        const Bytes& input;
        std::size_t input_fails_after;  // bytes read before every further read fails
        std::size_t output_room;        // bytes the output takes before every further write fails
        Status status;
    };
    const Row rows[] = {
        {"encode, a read fails at once", false, large, 0, SIZE_MAX, Status::read_error},
        {"encode, a read fails in the middle", false, large, 60'000, SIZE_MAX, Status::read_error},
        {"decode, a read fails at once", true, large_container, 0, SIZE_MAX, Status::read_error},
        {"decode, a read fails inside the header", true, large_container, 3, SIZE_MAX, Status::read_error},
        {"decode, a read fails in the middle", true, large_container, 60'000, SIZE_MAX, Status::read_error},
        // stdio keeps a small output in its own buffer: only the flush at the end fails.
        {"encode, nothing fits", false, small, SIZE_MAX, 0, Status::write_error},
        {"encode, all but the last byte fit", false, small, SIZE_MAX, small_container.size() - 1, Status::write_error},
        {"encode, the middle of a large output", false, large, SIZE_MAX, 70'000, Status::write_error},
        {"decode, nothing fits", true, small_container, SIZE_MAX, 0, Status::write_error},
        {"decode, all but the last byte fit", true, small_container, SIZE_MAX, small.size() - 1, Status::write_error},
        {"decode, the middle of a large output", true, large_container, SIZE_MAX, 70'000, Status::write_error},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FaultyStream in{row.input, 0, std::min(row.input_fails_after, row.input.size())};
        FaultyStream out{{}, 0, row.output_room};
        const Status status = run_on_faulty_streams(row.decode, in, out);
        EXPECT_EQ(status, row.status) << tovix_test::status_name(status);
        EXPECT_STREQ(tovix::status_message(status),
                     row.status == Status::read_error ? "can't read input file" : "can't write output file");
    }
}

// The stream door writes nothing before the run can start: not before the decoder has accepted
// the header, not before either side has its model's memory, not before the input has given its
// first bytes. A caller that opens its output without emptying it can therefore leave it as it was
// after such a failure (the command line does; the library itself never opens, empties or removes
// a file by name).
TEST(ReliabilityStreams, NothingIsWrittenBeforeTheRunCanStart) {
    const Bytes container = tovix_test::encode_bytes(tovix_test::text_bytes(9000, 1)).output;
    struct Row {
        const char* name;
        bool decode;
        Bytes input;
        std::size_t input_fails_after;
        tovix::Options options;
        Status status;
    };
    const Row rows[] = {
        {"decode, not a container", true, tovix_test::text_bytes(2000, 4), SIZE_MAX, {}, Status::unknown_format},
        {"decode, a header cut short", true, Bytes(container.begin(), container.begin() + 3), SIZE_MAX, {},
         Status::unknown_format},
        {"decode, a header refused", true, {0xEA, 0x00, 0x02, 0x0A, 0x07, 0x00, 0x00, 0x00}, SIZE_MAX, {},
         Status::unknown_format},
        {"decode, damage before the first record ends", true, Bytes(container.begin(), container.begin() + 6),
         SIZE_MAX, {}, Status::damaged_input},
        {"decode, a read fails at once", true, container, 0, {}, Status::read_error},
        {"encode, a read fails at once", false, container, 0, {}, Status::read_error},
        {"encode, a mode out of range", false, container, SIZE_MAX, {10, 7}, Status::invalid_argument},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FaultyStream in{row.input, 0, std::min(row.input_fails_after, row.input.size())};
        FaultyStream out{{}, 0, SIZE_MAX};
        const Status status = run_on_faulty_streams(row.decode, in, out, row.options);
        EXPECT_EQ(status, row.status) << tovix_test::status_name(status);
        EXPECT_TRUE(out.data.empty()) << out.data.size() << " bytes written";
    }
}

// The same when the model's memory can't be had: run in a child whose address space is capped far
// below what a -b9 model takes. The child's exit code says what it saw.
TEST(ReliabilityStreams, NothingIsWrittenWhenTheModelsMemoryCantBeHad) {
    if (const std::string why = tovix_test::why_address_space_caps_do_not_hold(); !why.empty()) GTEST_SKIP() << why;
    enum Seen { as_expected = 0, other_status = 1, bytes_written = 2 };
    for (const bool decode : {false, true}) {
        SCOPED_TRACE(decode ? "decode a -b9 header" : "encode at -b9");
        const pid_t pid = fork();
        if (pid == 0) {
            const rlimit cap{1ull << 30, 1ull << 30};
            if (setrlimit(RLIMIT_AS, &cap) != 0) _exit(127);
            FaultyStream in{decode ? Bytes{0xEA, 0x00, 0x02, 0x09, 0x07, 0x00, 0x00, 0x00} : Bytes(1000, 'a'), 0,
                            SIZE_MAX};
            FaultyStream out{{}, 0, SIZE_MAX};
            const Status status = run_on_faulty_streams(decode, in, out, {9, 7});
            _exit(status != Status::out_of_memory ? other_status : out.data.empty() ? as_expected : bytes_written);
        }
        ASSERT_GT(pid, 0);
        int wait_status = 0;
        ASSERT_EQ(waitpid(pid, &wait_status, 0), pid);
        ASSERT_TRUE(WIFEXITED(wait_status));
        EXPECT_EQ(WEXITSTATUS(wait_status), as_expected);
    }
}

}  // namespace
