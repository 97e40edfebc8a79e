#include "cli/command_line.h"

#include <cstdio>

#include <sys/stat.h>

#include "cli/usage.h"
#include "codec/codec.h"

namespace tovix {

namespace {

constexpr const char* MSG_BAD_BUFFERMODE = "bad argument: allowed is buffermode 0-9 ";  // sic: ends in a blank
constexpr const char* MSG_BAD_LIMITMODE = "bad argument: allowed is limitmode 0-9";
constexpr const char* MSG_UNKNOWN_ARGUMENT = "unknown argument";
constexpr const char* MSG_BAD_ARGUMENTS = "bad arguments";
constexpr const char* MSG_CANT_OPEN_INPUT = "can't open input file";
constexpr const char* MSG_SAME_FILE = "input and output are the same file";
constexpr const char* MSG_CANT_OPEN_OUTPUT = "can't open output file";

ScanResult failure(const char* message) {
    ScanResult result;
    result.action = ScanAction::failure;
    result.message = message;
    return result;
}

ScanResult usage() {
    ScanResult result;
    result.action = ScanAction::usage;
    return result;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

ScanResult scan_arguments(int argc, const char* const* argv) {
    if (argc < 3) return usage();

    ScanResult result;
    result.action = ScanAction::encode;
    bool decode_requested = false;

    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (arg[0] != '-') {
            // The first file name is the input and must be second to last; the last argument is
            // the output whatever it looks like, so "tovix in -b3" writes a file named -b3.
            if (i != argc - 2) return failure(MSG_BAD_ARGUMENTS);
            result.input_path = argv[i];
            result.output_path = argv[i + 1];
            if (decode_requested) result.action = ScanAction::decode;
            return result;
        }
        // Only the first three characters count: -b3x is -b3, -decode is -d. The string ends
        // with '\0', so a short argument stops the switch before reading past its end.
        switch (arg[1]) {
            case 'b':
            case 'B':
                if (!is_digit(arg[2])) return failure(MSG_BAD_BUFFERMODE);
                result.buffermode = static_cast<std::uint8_t>(arg[2] - '0');
                break;
            case 'l':
            case 'L':
                if (!is_digit(arg[2])) return failure(MSG_BAD_LIMITMODE);
                result.limitmode = static_cast<std::uint8_t>(arg[2] - '0');
                break;
            case 'd':
            case 'D':
                // Decoding takes no other option: exactly -d and the two names.
                if (argc != 4) return usage();
                decode_requested = true;
                break;
            default:  // another letter, or a lone '-'
                return failure(MSG_UNKNOWN_ARGUMENT);
        }
    }
    // Only options: no file is named, so none may be opened, created or emptied.
    return failure(MSG_BAD_ARGUMENTS);
}

const char* precheck_files(const char* input_path, const char* output_path) {
    std::FILE* input = std::fopen(input_path, "rb");
    if (input == nullptr) return MSG_CANT_OPEN_INPUT;
    struct stat input_stat {};
    const bool input_known = fstat(fileno(input), &input_stat) == 0;
    std::fclose(input);

    // Opening the output for writing would empty the input if both are one file (the same name,
    // a hard link, a symbolic link, a relative and an absolute path), so compare inodes first.
    // stat follows symbolic links; an output that does not exist yet cannot be the input.
    struct stat output_stat {};
    if (input_known && stat(output_path, &output_stat) == 0 &&
        output_stat.st_dev == input_stat.st_dev && output_stat.st_ino == input_stat.st_ino) {
        return MSG_SAME_FILE;
    }

    std::FILE* output = std::fopen(output_path, "wb");
    if (output == nullptr) return MSG_CANT_OPEN_OUTPUT;
    std::fclose(output);
    return nullptr;
}

int run_command_line(int argc, char** argv) {
    // The banner comes first on every run, before any argument is looked at.
    std::printf("tovix v%d.%d - file (de-)compression using symbol ranking by longest common suffix\n",
                VERSION_MAJOR, VERSION_MINOR);

    const ScanResult scan = scan_arguments(argc, argv);
    switch (scan.action) {
        case ScanAction::usage:
            print_usage();
            return 1;
        case ScanAction::failure:
            std::puts(scan.message);
            return 1;
        case ScanAction::encode:
        case ScanAction::decode:
            break;
    }

    if (const char* message = precheck_files(scan.input_path, scan.output_path)) {
        std::puts(message);
        return 1;
    }

    if (scan.action == ScanAction::decode) return decode_file(scan.input_path, scan.output_path);
    return encode_file(scan.input_path, scan.output_path, scan.buffermode, scan.limitmode);
}

}  // namespace tovix
