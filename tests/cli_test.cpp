// Tests of the command line: the option scan in-process, and the built binary on command lines
// of every outcome (the usage text, refusals, failures of the run, encoding and decoding), each
// compared for its whole standard output, its exit status and what happened to every file of a
// fresh directory: its bytes, its mode and its modification time.
#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <sys/mount.h>
#include <sys/stat.h>

#include "codec_test_support.h"
#include "container_records.h"
#include "files_and_processes.h"
#include "test_environment.h"

namespace fs = std::filesystem;
using tovix::ScanAction;
using tovix::ScanResult;
using tovix_test::BANNER;
using tovix_test::read_text_file;
using tovix_test::RunResult;
using tovix_test::ScratchDir;
using tovix_test::write_text_file;

namespace {

const std::string USAGE =
    "\n"
    "Usage: tovix [options] <infile> <outfile>\n"
    "\n"
    "Options are:\n"
    "-b[0-9] Buffer length mode (default=0), requires buffer length x 9 free memory.\n"
    "            mode / buffer lengths in MB are:\n"
    "            0=1, 1=2, 2=4, 3=8, 4=16, 5=32, 6=64, 7=128, 8=256, 9=455\n"
    "-l[0-9] Suffix match limit mode (default=7).\n"
    "            mode / match length limits in bytes are:\n"
    "            0=0, 1=1, 2=2, 3=4, 4=8, 5=16, 6=32, 7=64, 8=128, 9=256\n"
    "-d      Decodes <infile> to <outfile>\n"
    "\n"
    "Encoding example: tovix -b3 -l6 myfile.ext myfile.ext.tovix\n"
    "Decoding example: tovix -d myfile.ext.tovix myfile.ext\n"
    "\n"
    "Each run handles one file: several input files, directories and\n"
    "in-place compression (the same file as input and output)\n"
    "are not supported. Please report bugs to: the tovix project's issue tracker\n";


// ---------------------------------------------------------------------------------------------
// The option scan, in-process.

struct ScanCase {
    std::vector<std::string> args;  // after the program's path
    ScanAction action;
    int buffermode = 0;       // encode only
    int limitmode = 7;        // encode only
    const char* input = "";   // encode and decode
    const char* output = "";  // encode and decode
    const char* message = ""; // failure only
};

ScanResult scan(const std::vector<std::string>& args) {
    std::vector<const char*> argv{"tovix"};
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    argv.push_back(nullptr);
    return tovix::scan_arguments(static_cast<int>(args.size() + 1), argv.data());
}

std::string join(const std::vector<std::string>& args) {
    std::string text;
    for (const std::string& arg : args) text += "[" + arg + "]";
    return text;
}

const char* const BAD_BUFFERMODE = "bad argument: allowed is buffermode 0-9 ";
const char* const BAD_LIMITMODE = "bad argument: allowed is limitmode 0-9";
const char* const UNKNOWN = "unknown argument";
const char* const BAD_ARGUMENTS = "bad arguments";

TEST(OptionScan, FollowsTheScanRules) {
    const ScanCase cases[] = {
        // Defaults, both modes, any order and case.
        {{"in", "out"}, ScanAction::encode, 0, 7, "in", "out"},
        {{"-b3", "-l6", "in", "out"}, ScanAction::encode, 3, 6, "in", "out"},
        {{"-l9", "-b9", "in", "out"}, ScanAction::encode, 9, 9, "in", "out"},
        {{"-B7", "-L0", "a", "b"}, ScanAction::encode, 7, 0, "a", "b"},
        // The last value wins.
        {{"-b1", "-b4", "in", "out"}, ScanAction::encode, 4, 7, "in", "out"},
        {{"-l2", "-b5", "-L5", "-l1", "in", "out"}, ScanAction::encode, 5, 1, "in", "out"},
        // Only three characters count.
        {{"-b10", "in", "out"}, ScanAction::encode, 1, 7, "in", "out"},
        {{"-b3x", "-l9zz", "in", "out"}, ScanAction::encode, 3, 9, "in", "out"},
        // The last argument is a name whatever it looks like; an empty argument is a name too.
        {{"in", "-b3"}, ScanAction::encode, 0, 7, "in", "-b3"},
        {{"-l2", "in", "-"}, ScanAction::encode, 0, 2, "in", "-"},
        {{"in", "-d"}, ScanAction::encode, 0, 7, "in", "-d"},
        {{"", "out"}, ScanAction::encode, 0, 7, "", "out"},
        // Decoding: exactly -d and two names; anything that begins with -d or -D is -d.
        {{"-d", "in", "out"}, ScanAction::decode, 0, 7, "in", "out"},
        {{"-D", "in", "out"}, ScanAction::decode, 0, 7, "in", "out"},
        {{"-decode", "x.tovix", "x"}, ScanAction::decode, 0, 7, "x.tovix", "x"},
        {{}, ScanAction::usage},
        {{"in"}, ScanAction::usage},
        {{"-d"}, ScanAction::usage},
        {{"-d", "in"}, ScanAction::usage},
        {{"-d", "-b3", "in", "out"}, ScanAction::usage},
        {{"-b3", "-d", "in", "out"}, ScanAction::usage},
        {{"-x", "-d", "in", "out"}, ScanAction::failure, 0, 7, "", "", UNKNOWN},
        {{"-d", "-d", "out"}, ScanAction::failure, 0, 7, "", "", BAD_ARGUMENTS},
        // Bad options; the first bad argument from the left decides.
        {{"-b", "in", "out"}, ScanAction::failure, 0, 7, "", "", BAD_BUFFERMODE},
        {{"-Bx", "in", "out"}, ScanAction::failure, 0, 7, "", "", BAD_BUFFERMODE},
        {{"-l", "in", "out"}, ScanAction::failure, 0, 7, "", "", BAD_LIMITMODE},
        {{"-lx", "in", "out"}, ScanAction::failure, 0, 7, "", "", BAD_LIMITMODE},
        {{"-x", "in", "out"}, ScanAction::failure, 0, 7, "", "", UNKNOWN},
        {{"-", "in", "out"}, ScanAction::failure, 0, 7, "", "", UNKNOWN},
        {{"--b3", "in", "out"}, ScanAction::failure, 0, 7, "", "", UNKNOWN},
        {{"-t4", "in", "out"}, ScanAction::failure, 0, 7, "", "", UNKNOWN},  // no thread option: one thread
        {{"-b3", "-b", "-x", "in", "out"}, ScanAction::failure, 0, 7, "", "", BAD_BUFFERMODE},
        {{"-x", "-b", "in", "out"}, ScanAction::failure, 0, 7, "", "", UNKNOWN},
        // A name that is not second to last, or no name at all.
        {{"a", "b", "c"}, ScanAction::failure, 0, 7, "", "", BAD_ARGUMENTS},
        {{"-b3", "in"}, ScanAction::failure, 0, 7, "", "", BAD_ARGUMENTS},
        {{"in", "out", "-d"}, ScanAction::failure, 0, 7, "", "", BAD_ARGUMENTS},
        {{"in", "-x", "out"}, ScanAction::failure, 0, 7, "", "", BAD_ARGUMENTS},
        {{"-b3", "-l4"}, ScanAction::failure, 0, 7, "", "", BAD_ARGUMENTS},
        {{"-d", "-b3", "-l4"}, ScanAction::failure, 0, 7, "", "", BAD_ARGUMENTS},
    };
    for (const ScanCase& c : cases) {
        SCOPED_TRACE(join(c.args));
        const ScanResult r = scan(c.args);
        ASSERT_EQ(r.action, c.action);
        switch (c.action) {
            case ScanAction::encode:
                EXPECT_EQ(r.buffermode, c.buffermode);
                EXPECT_EQ(r.limitmode, c.limitmode);
                [[fallthrough]];
            case ScanAction::decode:
                ASSERT_NE(r.input_path, nullptr);
                ASSERT_NE(r.output_path, nullptr);
                EXPECT_STREQ(r.input_path, c.input);
                EXPECT_STREQ(r.output_path, c.output);
                break;
            case ScanAction::failure:
                EXPECT_STREQ(r.message, c.message);
                break;
            case ScanAction::usage:
                break;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The binary, one fresh directory per case: every command line's outcome, its refusals and its
// failures, each once.

// A moment long past: any open for writing, truncation or write moves a file's mtime off it. Its
// nanoseconds show whether a copied time keeps them.
void set_old_mtime(const fs::path& path) {
    const timespec times[2] = {{978307200, 123456789}, {978307200, 123456789}};  // 2001-01-01
    utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

struct stat status_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st;
}

mode_t current_umask() {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

// What the directory holds: per entry its kind and content (and mode and mtime for files).
std::map<std::string, std::string> snapshot(const fs::path& dir) {
    std::map<std::string, std::string> entries;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir)) {
        const std::string name = fs::relative(entry.path(), dir).string();
        struct stat st {};
        lstat(entry.path().c_str(), &st);
        if (entry.is_symlink()) {
            entries[name] = "link->" + fs::read_symlink(entry.path()).string();
        } else if (entry.is_directory()) {
            entries[name] = "dir";
        } else {
            entries[name] = "file@" + std::to_string(st.st_mtim.tv_sec) + "." +
                            std::to_string(st.st_mtim.tv_nsec) + " mode " + std::to_string(st.st_mode & 07777) +
                            ":" + read_text_file(entry.path());
        }
    }
    return entries;
}

// The noise in big.
tovix_test::Bytes big_bytes() { return tovix_test::random_bytes(120'000, 2); }

// Every case directory holds: in (some kilobytes of text), big (120 KB of noise: its container
// outgrows the codec's 64 KiB output buffer, so a full device fails in the middle of the run, not
// only at the final flush), private (text only its owner may read and write), old (a stale output
// of its own mode), empty, hard (a hard link to in), soft (a symbolic link to in), dir (an empty
// directory), cut.tvx (big's container cut short in its middle) and stub.tvx (a header and the
// first byte of a record), changed.tvx (big's container with a trailer and one byte of a raw block
// changed, which restores wrong bytes that only the trailer tells).
void populate(const fs::path& dir) {
    tovix_test::write_file(dir / "in", tovix_test::text_bytes(6000, 1));
    tovix_test::write_file(dir / "big", big_bytes());
    tovix_test::write_file(dir / "private", tovix_test::text_bytes(3000, 3));
    chmod((dir / "private").c_str(), 0600);
    write_text_file(dir / "old", "stale bytes of an earlier run");
    chmod((dir / "old").c_str(), 0604);
    write_text_file(dir / "empty", "");
    fs::create_hard_link(dir / "in", dir / "hard");
    fs::create_symlink("in", dir / "soft");
    fs::create_directory(dir / "dir");
    const tovix_test::Bytes big_container = tovix_test::encode_bytes(big_bytes()).output;
    tovix_test::write_file(dir / "cut.tvx", tovix_test::Bytes(big_container.begin(), big_container.begin() + 70'000));
    tovix_test::write_file(dir / "stub.tvx", tovix_test::Bytes(big_container.begin(), big_container.begin() + 6));
    tovix_test::Bytes changed = tovix_test::encode_bytes(big_bytes(), 0, 7, 1, true).output;
    // Noise is stored in raw blocks: a byte of one in the middle restores as it was changed.
    const std::vector<tovix_test::RecordSpan> records = tovix_test::walk_records(changed).records;
    const tovix_test::RecordSpan& middle = records[records.size() / 2];
    EXPECT_EQ(middle.type, tovix_test::RecordType::raw);
    changed[middle.offset + 1 + middle.data_length / 2] ^= 0x20;
    tovix_test::write_file(dir / "changed.tvx", changed);
    for (const char* name : {"in", "big", "private", "old", "empty", "dir", "cut.tvx", "stub.tvx", "changed.tvx"})
        set_old_mtime(dir / name);
}

// A file system of 512 KiB mounted at the case directory's "full", all but 32 KiB of it taken by a
// filler file, so that an output of more than that meets a full disk in the middle of its run.
// Mounting needs root; unmounted again before the directory goes.
class FullDisk {
public:
    explicit FullDisk(const fs::path& dir) : path_(dir / "full") {
        fs::create_directory(path_);
        if (mount("tmpfs", path_.c_str(), "tmpfs", 0, "size=512k") != 0) {
            why_not_ = std::string("a full disk is a small tmpfs, and mounting one needs root: ") + std::strerror(errno);
            return;
        }
        mounted_ = true;
        tovix_test::write_file(path_ / "filler", tovix_test::Bytes(480 * 1024, 0x55));
        set_old_mtime(path_ / "filler");
        write_text_file(path_ / "old", "stale bytes of an earlier run");
        set_old_mtime(path_ / "old");
    }
    ~FullDisk() {
        if (mounted_) umount(path_.c_str());
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;
    // Why no full disk could be had here, or "".
    const std::string& why_not() const { return why_not_; }

private:
    fs::path path_;
    bool mounted_ = false;
    std::string why_not_;
};

enum class Outcome {
    usage,    // the usage text
    refused,  // the message, before any file is opened for writing
    failed,   // the message of a run that failed, nothing but its output touched
    encoded,
    decoded,
};

// What a failed run leaves of its output.
enum class Left {
    as_before,  // nothing was written: an existing output unchanged, a missing one still missing
    removed,    // a write failed: no file by that name
    prefix,     // decoding a damaged container: the first bytes of big, restored before the damage
};

// Where the run writes.
enum class Setting {
    plain,
    full_disk,         // a FullDisk at "full"
    file_size_limit,   // under a file size limit of 50 KiB, with SIGXFSZ ignored: writes beyond fail
    input_of_another_owner,  // the input belongs to another user and group (needs root)
};

// The user and group that own the input in Setting::input_of_another_owner.
constexpr uid_t OTHER_OWNER = 4321;
constexpr gid_t OTHER_GROUP = 4322;

struct CliCase {
    const char* name;
    std::vector<std::string> args;  // "@/" at the start of an argument stands for the case directory
    Outcome outcome;
    const char* message = "";             // refused, failed: the line after the banner
    const char* written = "out";          // failed, encoded, decoded: the output, "" when outside the directory
    int buffermode = 0;                   // encoded: header byte 3
    int limitmode = 7;                    // encoded: header byte 4
    const char* container_of = nullptr;   // a file encoded first into <name>.tovix, for a run to decode
    Left left = Left::as_before;          // failed
    Setting setting = Setting::plain;
    // TOVIX_CHECKSUM=1 for the run and for the encoding of container_of.
    bool checksum = false;
};

// Keeps the ctest names short: a case shows as its name.
void PrintTo(const CliCase& c, std::ostream* os) { *os << c.name; }

// Whether text is pattern with each '#' standing for a number printed by "%.3f": digits, a point
// and three digits, or inf, nan, -nan.
bool matches_fixed3(const std::string& text, const std::string& pattern) {
    std::size_t t = 0;
    for (const char p : pattern) {
        if (p != '#') {
            if (t >= text.size() || text[t] != p) return false;
            ++t;
            continue;
        }
        bool special = false;
        for (const char* word : {"inf", "-nan", "nan"}) {
            if (text.compare(t, std::strlen(word), word) == 0) {
                t += std::strlen(word);
                special = true;
                break;
            }
        }
        if (special) continue;
        const std::size_t digits_start = t;
        while (t < text.size() && std::isdigit(static_cast<unsigned char>(text[t]))) ++t;
        if (t == digits_start || text.compare(t, 1, ".") != 0) return false;
        ++t;
        for (int decimals = 0; decimals < 3; ++decimals, ++t) {
            if (t >= text.size() || !std::isdigit(static_cast<unsigned char>(text[t]))) return false;
        }
    }
    return t == text.size();
}

// The report after a successful run: lines 1 and 2 exactly, time and speed by pattern.
void expect_report(const std::string& text, const char* verb, std::uint64_t bytes_in,
                   std::uint64_t bytes_out) {
    std::istringstream lines(text);
    std::string line;
    std::vector<std::string> got;
    while (std::getline(lines, line)) got.push_back(line);
    ASSERT_EQ(got.size(), 4u) << text;
    ASSERT_EQ(text.back(), '\n');
    EXPECT_EQ(got[0], std::to_string(bytes_in) + " Bytes " + verb + " to " + std::to_string(bytes_out) + " Bytes");
    const double ratio = static_cast<double>(bytes_out) / static_cast<double>(bytes_in);
    char ratio_line[100];
    std::snprintf(ratio_line, sizeof ratio_line, "Ratio: %f = %f bpb", ratio, 8 * ratio);
    EXPECT_EQ(got[1], ratio_line);
    EXPECT_TRUE(matches_fixed3(got[2], "Time : # sec")) << got[2];
    EXPECT_TRUE(matches_fixed3(got[3], "Speed: # Mbyte/s in, # Mbyte/s out")) << got[3];
}

// A -b9 row may be skipped only where this machine can't give its model 4 GB of address space;
// anywhere else "Memory allocation failed" is a failure like any other.
std::string why_no_large_model(int buffermode) {
    return buffermode < 9 ? "" : tovix_test::why_no_room_for_buffermode9();
}

class CommandLine : public testing::TestWithParam<CliCase> {};

TEST_P(CommandLine, PrintsAndTouchesExactlyWhatItShould) {
    const CliCase& c = GetParam();
    ScratchDir dir;
    ASSERT_FALSE(dir.path().empty());
    populate(dir.path());
    std::optional<FullDisk> full_disk;
    if (c.setting == Setting::full_disk) {
        full_disk.emplace(dir.path());
        // /dev/full stands in for it in the rows that write there, which run everywhere.
        if (!full_disk->why_not().empty()) GTEST_SKIP() << full_disk->why_not();
    }
    if (c.setting == Setting::file_size_limit && tovix_test::UNDER_EMULATOR) GTEST_SKIP() << tovix_test::EMULATOR_SKIP;
    if (c.setting == Setting::input_of_another_owner) {
        if (geteuid() != 0) GTEST_SKIP() << "giving the input another owner needs root";
        ASSERT_EQ(chown((dir / "in").c_str(), OTHER_OWNER, OTHER_GROUP), 0);
    }
    // The program's command, with TOVIX_CHECKSUM=1 in its environment for a checksum row.
    auto with_setting = [&](const std::vector<std::string>& run_args) {
        std::vector<std::string> command;
        if (c.checksum) command = {"TOVIX_CHECKSUM=1"};
        const std::vector<std::string> tovix = tovix_test::tovix_command();
        command.insert(command.end(), tovix.begin(), tovix.end());
        command.insert(command.end(), run_args.begin(), run_args.end());
        return command;
    };

    if (c.container_of != nullptr) {
        const std::string container = std::string(c.container_of) + ".tovix";
        const RunResult made = tovix_test::run_program("/usr/bin/env", with_setting({c.container_of, container}), dir.path());
        ASSERT_EQ(made.status, 0) << made.out;
        set_old_mtime(dir / container);
    }

    std::vector<std::string> args = c.args;
    for (std::string& arg : args) {
        if (arg.rfind("@/", 0) == 0) arg = (dir.path() / arg.substr(2)).string();
    }
    const auto before = snapshot(dir.path());
    RunResult run;
    if (c.setting == Setting::file_size_limit) {
        // 100 blocks: 50 KiB where the shell counts 512 bytes, 100 KiB where it counts 1024.
        std::vector<std::string> sh_args{"-c", "trap '' XFSZ && ulimit -f 100 && exec \"$0\" \"$@\""};
        const std::vector<std::string> command = tovix_test::tovix_command();
        sh_args.insert(sh_args.end(), command.begin(), command.end());
        sh_args.insert(sh_args.end(), args.begin(), args.end());
        run = tovix_test::run_program("/bin/sh", sh_args, dir.path());
    } else {
        run = tovix_test::run_program("/usr/bin/env", with_setting(args), dir.path());
    }
    const auto after = snapshot(dir.path());
    EXPECT_EQ(run.err, "") << "nothing goes to standard error";
    ASSERT_EQ(run.out.compare(0, BANNER.size(), BANNER), 0) << run.out;
    const std::string rest = run.out.substr(BANNER.size());

    switch (c.outcome) {
        case Outcome::usage:
        case Outcome::refused:
            EXPECT_EQ(rest, c.outcome == Outcome::usage ? USAGE : std::string(c.message) + "\n");
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(after, before) << "a refused command line opens no file for writing";
            return;
        case Outcome::failed:
        case Outcome::encoded:
        case Outcome::decoded:
            break;
    }

    // A run was dispatched: only the output may differ.
    auto before_others = before;
    auto after_others = after;
    if (*c.written != '\0') {
        before_others.erase(c.written);
        after_others.erase(c.written);
    }
    EXPECT_EQ(after_others, before_others);
    if (c.outcome == Outcome::failed) {
        EXPECT_EQ(rest, std::string(c.message) + "\n") << "a failure prints its line and no report";
        EXPECT_EQ(run.status, 1);
        if (*c.written == '\0') return;
        const auto was = before.find(c.written);
        const auto is = after.find(c.written);
        switch (c.left) {
            case Left::as_before:
                if (was == before.end()) {
                    EXPECT_TRUE(is == after.end()) << "a run that wrote nothing removes the output it made";
                } else {
                    ASSERT_TRUE(is != after.end()) << "a run that wrote nothing removes no existing file";
                    EXPECT_EQ(is->second, was->second) << "a run that wrote nothing leaves its output as it was";
                }
                break;
            case Left::removed:
                EXPECT_FALSE(fs::exists(fs::symlink_status(dir / c.written))) << "a failed write removes its output";
                break;
            case Left::prefix: {
                const tovix_test::Bytes restored = tovix_test::read_file(dir / c.written);
                EXPECT_FALSE(restored.empty());
                EXPECT_LT(restored.size(), big_bytes().size());
                EXPECT_TRUE(tovix_test::is_prefix(restored, big_bytes())) << "the records before the damage";
                break;
            }
        }
        return;
    }
    if (const std::string why = why_no_large_model(c.buffermode); !why.empty()) GTEST_SKIP() << why;

    EXPECT_EQ(run.status, 0) << rest;
    const fs::path input_path = dir / c.args[c.args.size() - 2];  // the first name
    const tovix_test::Bytes input = tovix_test::read_file(input_path);
    const tovix_test::Bytes written = tovix_test::read_file(dir / c.written);
    // An existing output keeps its mode; a new one has the input's permission bits, or the default
    // ones when the input is not a regular file, through the umask. Between regular files the
    // output takes the input's times.
    const struct stat input_status = status_of(input_path);
    const struct stat output_status = status_of(dir / c.written);
    const bool output_existed = before.count(c.written) != 0;
    const mode_t new_mode = (S_ISREG(input_status.st_mode) ? input_status.st_mode & 0777 : 0666) & ~current_umask();
    if (output_existed) {
        EXPECT_NE(before.at(c.written).find(" mode " + std::to_string(output_status.st_mode & 07777) + ":"),
                  std::string::npos)
            << "an existing output keeps its mode";
    } else {
        EXPECT_EQ(output_status.st_mode & 07777, new_mode);
    }
    if (S_ISREG(input_status.st_mode)) {
        EXPECT_EQ(output_status.st_mtim.tv_sec, input_status.st_mtim.tv_sec) << "the input's modification time";
        EXPECT_EQ(output_status.st_mtim.tv_nsec, input_status.st_mtim.tv_nsec);
        // As root the output belongs to the input's owner and group; elsewhere to the user who ran it.
        if (geteuid() == 0) {
            EXPECT_EQ(output_status.st_uid, input_status.st_uid) << "the input's owner";
            EXPECT_EQ(output_status.st_gid, input_status.st_gid) << "the input's group";
        }
    }
    if (c.setting == Setting::input_of_another_owner) {
        EXPECT_EQ(output_status.st_uid, OTHER_OWNER);
        EXPECT_EQ(output_status.st_gid, OTHER_GROUP);
    }
    if (c.outcome == Outcome::encoded) {
        expect_report(rest, "encoded", input.size(), written.size());
        ASSERT_GE(written.size(), 5u);
        EXPECT_EQ(tovix_test::Bytes(written.begin(), written.begin() + 5),
                  (tovix_test::Bytes{0xEA, 0x00, 0x02, static_cast<std::uint8_t>(c.buffermode),
                                     static_cast<std::uint8_t>(c.limitmode)}));
        const tovix_test::CodecRun library = tovix_test::encode_bytes(
            input, static_cast<std::uint8_t>(c.buffermode), static_cast<std::uint8_t>(c.limitmode), 1, c.checksum);
        EXPECT_TRUE(written == library.output) << "the binary writes what the library writes";
        const tovix_test::Bytes plain = tovix_test::encode_bytes(input, static_cast<std::uint8_t>(c.buffermode),
                                                                 static_cast<std::uint8_t>(c.limitmode)).output;
        EXPECT_EQ(written.size(), plain.size() + (c.checksum ? 24 : 0)) << "a trailer of 24 bytes, or none";
        EXPECT_TRUE(tovix_test::is_prefix(plain, written)) << "before the trailer, the container without it";
    } else {
        expect_report(rest, "decoded", input.size(), written.size());
        EXPECT_TRUE(written == tovix_test::read_file(dir / c.container_of)) << "decoding restores the input";
    }
}

const char* const CANT_OPEN_INPUT = "can't open input file";
const char* const CANT_OPEN_OUTPUT = "can't open output file";
const char* const CANT_READ_INPUT = "can't read input file";
const char* const CANT_WRITE_OUTPUT = "can't write output file";
const char* const UNKNOWN_FORMAT = "unknown input file format";
const char* const DAMAGED = "damaged input file";
const char* const SAME_FILE = "input and output are the same file";

INSTANTIATE_TEST_SUITE_P(
    Table, CommandLine,
    testing::Values(
        // Option scanning: defaults, order, repeats, characters after the digit, bad letters and
        // digits, file names in the wrong places, and the decode option's company.
        CliCase{"NoArguments", {}, Outcome::usage},
        CliCase{"OneArgument", {"in"}, Outcome::usage},
        CliCase{"Defaults", {"in", "out"}, Outcome::encoded, "", "out", 0, 7},
        CliCase{"LimitThenBuffer9", {"-l9", "-b9", "in", "out"}, Outcome::encoded, "", "out", 9, 9},
        CliCase{"BufferThenLimit9", {"-b9", "-l9", "in", "out"}, Outcome::encoded, "", "out", 9, 9},
        CliCase{"LastValueWins", {"-b1", "-b4", "in", "out"}, Outcome::encoded, "", "out", 4, 7},
        CliCase{"CharactersAfterDigitIgnored", {"-b10", "in", "out"}, Outcome::encoded, "", "out", 1, 7},
        CliCase{"UpperCaseOptions", {"-B2", "-L3", "in", "out"}, Outcome::encoded, "", "out", 2, 3},
        CliCase{"BareBufferOption", {"-b", "in", "out"}, Outcome::refused, BAD_BUFFERMODE},
        CliCase{"LimitWithoutDigit", {"-lx", "in", "out"}, Outcome::refused, BAD_LIMITMODE},
        CliCase{"UnknownLetter", {"-x", "in", "out"}, Outcome::refused, UNKNOWN},
        CliCase{"LoneDash", {"-", "in", "out"}, Outcome::refused, UNKNOWN},
        CliCase{"FirstBadArgumentDecides", {"-b3", "-lq", "-x", "in", "out"}, Outcome::refused, BAD_LIMITMODE},
        CliCase{"LastArgumentIsAlwaysAName", {"in", "-b3"}, Outcome::encoded, "", "-b3", 0, 7},
        CliCase{"ThreeNames", {"in", "old", "out"}, Outcome::refused, BAD_ARGUMENTS},
        CliCase{"OptionAndOneName", {"-b3", "in"}, Outcome::refused, BAD_ARGUMENTS},
        CliCase{"DecodeOptionLast", {"in", "out", "-d"}, Outcome::refused, BAD_ARGUMENTS},
        CliCase{"Decode", {"-d", "in.tovix", "out"}, Outcome::decoded, "", "out", 0, 7, "in"},
        CliCase{"DecodeUpperCase", {"-D", "in.tovix", "out"}, Outcome::decoded, "", "out", 0, 7, "in"},
        CliCase{"DecodeOneName", {"-d", "in"}, Outcome::usage},
        CliCase{"DecodeThenOption", {"-d", "-b3", "in", "out"}, Outcome::usage},
        CliCase{"OptionThenDecode", {"-b3", "-d", "in", "out"}, Outcome::usage},
        // Only options: no file is named, none is opened.
        CliCase{"OptionsOnly", {"-b3", "-l4"}, Outcome::refused, BAD_ARGUMENTS},
        CliCase{"DecodeAndOptionsOnly", {"-d", "-b3", "-l4"}, Outcome::refused, BAD_ARGUMENTS},
        // Files that can't be opened, and the order in which that is checked.
        CliCase{"InputMissing", {"missing", "out"}, Outcome::refused, CANT_OPEN_INPUT},
        CliCase{"OutputDirectoryMissing", {"in", "nodir/out"}, Outcome::refused, CANT_OPEN_OUTPUT},
        CliCase{"InputCheckedBeforeOutput", {"missing", "nodir/out"}, Outcome::refused, CANT_OPEN_INPUT},
        CliCase{"OutputIsADirectory", {"in", "dir"}, Outcome::refused, CANT_OPEN_OUTPUT},
        CliCase{"OutputNameEmpty", {"in", ""}, Outcome::refused, CANT_OPEN_OUTPUT},
        CliCase{"OutputNameEndsInASlash", {"in", "new/"}, Outcome::refused, CANT_OPEN_OUTPUT},
        // The same file as input and output, however named; a missing input is reported first.
        CliCase{"SamePath", {"in", "in"}, Outcome::refused, SAME_FILE},
        CliCase{"SameFileDotPath", {"in", "./in"}, Outcome::refused, SAME_FILE},
        CliCase{"SameFileAbsolutePath", {"in", "@/in"}, Outcome::refused, SAME_FILE},
        CliCase{"SameFileHardLink", {"in", "hard"}, Outcome::refused, SAME_FILE},
        CliCase{"SameFileSymbolicLink", {"in", "soft"}, Outcome::refused, SAME_FILE},
        CliCase{"SameFileFromSymbolicLink", {"soft", "@/in"}, Outcome::refused, SAME_FILE},
        CliCase{"SameFileDecode", {"-d", "hard", "in"}, Outcome::refused, SAME_FILE},
        CliCase{"SameMissingFile", {"missing", "missing"}, Outcome::refused, CANT_OPEN_INPUT},
        // A directory opens for reading but not for writing: named twice, it is still one file.
        CliCase{"SameDirectory", {"dir", "dir"}, Outcome::refused, SAME_FILE},
        // Outputs replaced (keeping their mode), empty files, and the modes of new outputs.
        CliCase{"ExistingOutputReplaced", {"in", "old"}, Outcome::encoded, "", "old", 0, 7},
        CliCase{"DecodeOverAnExistingOutput", {"-d", "in.tovix", "old"}, Outcome::decoded, "", "old", 0, 7, "in"},
        CliCase{"EmptyInput", {"empty", "out"}, Outcome::encoded, "", "out", 0, 7},
        CliCase{"DecodeEmpty", {"-d", "empty.tovix", "out"}, Outcome::decoded, "", "out", 0, 7, "empty"},
        CliCase{"DecodeEmptyOverAnExistingOutput", {"-d", "empty.tovix", "old"}, Outcome::decoded, "", "old", 0, 7,
                "empty"},
        CliCase{"PrivateInputPrivateOutput", {"private", "out"}, Outcome::encoded, "", "out", 0, 7},
        CliCase{"DecodePrivate", {"-d", "private.tovix", "out"}, Outcome::decoded, "", "out", 0, 7, "private"},
        CliCase{"InputNotARegularFile", {"/dev/null", "out"}, Outcome::encoded, "", "out", 0, 7},
        // Failures once the files are open. A run that fails before its first output byte leaves
        // the output as it was: a directory opens for reading but cannot be read, a header is
        // refused, a damaged container holds nothing before its damage.
        CliCase{"InputIsADirectory", {"dir", "old"}, Outcome::failed, CANT_READ_INPUT, "old"},
        CliCase{"InputIsADirectoryNewOutput", {"dir", "out"}, Outcome::failed, CANT_READ_INPUT, "out"},
        CliCase{"DecodeInputIsADirectory", {"-d", "dir", "out"}, Outcome::failed, CANT_READ_INPUT, "out"},
        CliCase{"DecodeNotAContainer", {"-d", "in", "old"}, Outcome::failed, UNKNOWN_FORMAT, "old"},
        CliCase{"DecodeNotAContainerNewOutput", {"-d", "in", "out"}, Outcome::failed, UNKNOWN_FORMAT, "out"},
        CliCase{"DecodeDamagedBeforeAnyRecord", {"-d", "stub.tvx", "old"}, Outcome::failed, DAMAGED, "old"},
        // A damaged container restores the records before the damage under a new name; a file
        // that was there stays as it was.
        CliCase{"DecodeACutContainerOverAnExistingFile", {"-d", "cut.tvx", "old"}, Outcome::failed, DAMAGED, "old",
                0, 7},
        CliCase{"DecodeDamagedNewOutput", {"-d", "cut.tvx", "out"}, Outcome::failed, DAMAGED, "out", 0, 7, nullptr,
                Left::prefix},
        // The integrity trailer: written with TOVIX_CHECKSUM=1, checked by every restore, and a
        // changed byte that restores wrong bytes is told by it and leaves no output.
        CliCase{"EncodeWithATrailer", {"in", "out"}, Outcome::encoded, "", "out", 0, 7, nullptr, Left::as_before,
                Setting::plain, true},
        CliCase{"EncodeWithATrailerAtOtherModes", {"-b2", "-l3", "big", "out"}, Outcome::encoded, "", "out", 2, 3,
                nullptr, Left::as_before, Setting::plain, true},
        CliCase{"DecodeATrailer", {"-d", "in.tovix", "out"}, Outcome::decoded, "", "out", 0, 7, "in",
                Left::as_before, Setting::plain, true},
        CliCase{"DecodeAChangedByteUnderATrailer", {"-d", "changed.tvx", "out"}, Outcome::failed, DAMAGED, "out", 0,
                7, nullptr, Left::removed},
        CliCase{"DecodeAChangedByteUnderATrailerOverAnExistingFile", {"-d", "changed.tvx", "old"}, Outcome::failed,
                DAMAGED, "old", 0, 7},
        // Outputs belong to the input's owner and group (as root).
        CliCase{"OutputOfAnInputOfAnotherOwner", {"in", "out"}, Outcome::encoded, "", "out", 0, 7, nullptr,
                Left::as_before, Setting::input_of_another_owner},
        CliCase{"ExistingOutputOfAnInputOfAnotherOwner", {"in", "old"}, Outcome::encoded, "", "old", 0, 7, nullptr,
                Left::as_before, Setting::input_of_another_owner},
        // A failed write removes a new output and leaves an existing one as it was: on a full
        // disk, or beyond a file size limit.
        CliCase{"EncodeMuchToAFullDisk", {"big", "full/out"}, Outcome::failed, CANT_WRITE_OUTPUT, "full/out", 0, 7,
                nullptr, Left::removed, Setting::full_disk},
        CliCase{"DecodeMuchOverAnOutputOnAFullDisk", {"-d", "big.tovix", "full/old"}, Outcome::failed,
                CANT_WRITE_OUTPUT, "full/old", 0, 7, "big", Left::as_before, Setting::full_disk},
        CliCase{"EncodeBeyondTheFileSizeLimit", {"big", "old"}, Outcome::failed, CANT_WRITE_OUTPUT, "old", 0, 7,
                nullptr, Left::as_before, Setting::file_size_limit},
        CliCase{"DecodeBeyondTheFileSizeLimit", {"-d", "big.tovix", "out"}, Outcome::failed, CANT_WRITE_OUTPUT,
                "out", 0, 7, "big", Left::removed, Setting::file_size_limit},
        // A full device takes no write, at the final flush of a small output or in the middle of a
        // large one; it is not a regular file, and stays.
        CliCase{"EncodeToAFullDevice", {"in", "/dev/full"}, Outcome::failed, CANT_WRITE_OUTPUT, ""},
        CliCase{"EncodeMuchToAFullDevice", {"big", "/dev/full"}, Outcome::failed, CANT_WRITE_OUTPUT, ""},
        CliCase{"DecodeToAFullDevice", {"-d", "in.tovix", "/dev/full"}, Outcome::failed, CANT_WRITE_OUTPUT, "", 0,
                7, "in"},
        CliCase{"DecodeMuchToAFullDevice", {"-d", "big.tovix", "/dev/full"}, Outcome::failed, CANT_WRITE_OUTPUT, "",
                0, 7, "big"}),
    [](const testing::TestParamInfo<CliCase>& row) { return std::string(row.param.name); });

}  // namespace
