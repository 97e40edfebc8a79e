#include "command_line.h"

#include <cstdio>
#include <cstdlib>

#include "checksum_setting.h"
#include "interrupt_cleanup.h"
#include "progress_line.h"
#include "run_report.h"
#include "run_files.h"
#include "thread_setting.h"
#include "usage.h"
#include "tovix/tovix.h"

namespace tovix {

namespace {

constexpr const char* MSG_BAD_BUFFERMODE = "bad argument: allowed is buffermode 0-9 ";  // sic: ends in a blank
constexpr const char* MSG_BAD_LIMITMODE = "bad argument: allowed is limitmode 0-9";
constexpr const char* MSG_UNKNOWN_ARGUMENT = "unknown argument";
constexpr const char* MSG_BAD_ARGUMENTS = "bad arguments";
constexpr const char* MSG_NOT_TO_A_TERMINAL = "compressed data not written to a terminal";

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

namespace {

void print_banner(std::FILE* stream) {
    std::fprintf(stream, "tovix v%d.%d - file (de-)compression using symbol ranking by longest common suffix\n",
                 FORMAT_VERSION_MAJOR, FORMAT_VERSION_MINOR);
}

int report_failure(std::FILE* messages, const char* message) {
    std::fputs(message, messages);
    std::fputc('\n', messages);
    return 1;
}

}  // namespace

int run_files(const ScanResult& scan, const OpenHooks* hooks) {
    // The banner comes before any file is opened, so that a run that waits in an open (a FIFO
    // with no writer or reader yet) shows it meanwhile; its stream is told from the output's
    // name, and told again from the opened file for what follows.
    std::FILE* banner_stream = messages_for_output_name(scan.output_path);
    print_banner(banner_stream);
    std::fflush(banner_stream);
    RunFiles files;
    // In place before the output exists, so that no signal can come between its creation and the
    // handler that removes it.
    arm_interrupt_cleanup(files.output_file);
    const char* open_failure = open_run_files(files, scan.input_path, scan.output_path, hooks);
    if (open_failure) {
        disarm_interrupt_cleanup();
        return report_failure(files.messages, open_failure);
    }
    // Compressed bytes are of no use on a screen and can upset it; restored ones are the user's.
    if (scan.action == ScanAction::encode && files.output_is_terminal) {
        disarm_interrupt_cleanup();
        return report_failure(files.messages, MSG_NOT_TO_A_TERMINAL);
    }

    const std::uint64_t start_ticks = clock_ticks();
    ProgressLine progress = progress_line_for(files.messages, files.input_size, clock_ticks, start_ticks);
    progress.rate_of_output = scan.action == ScanAction::decode;
    if (progress.terminal != nullptr) erase_progress_on_interrupt(fileno(progress.terminal), progress.drawn_length);
    const ProgressHook hook{progress_report, &progress};
    Counts counts;
    Status status = Status::ok;
    if (scan.action == ScanAction::decode) {
        status = decode_stream(files.input, files.output, counts, hook);
    } else {
        const ThreadSetting threads = thread_setting(std::getenv(THREADS_VARIABLE));
        if (!threads.warning.empty()) {
            std::fputs(threads.warning.c_str(), stderr);
            std::fputc('\n', stderr);
        }
        const ChecksumSetting checksum = checksum_setting(std::getenv(CHECKSUM_VARIABLE));
        if (!checksum.warning.empty()) {
            std::fputs(checksum.warning.c_str(), stderr);
            std::fputc('\n', stderr);
        }
        const Options options{scan.buffermode, scan.limitmode, threads.threads, checksum.checksum};
        status = encode_stream(files.input, files.output, options, counts, hook);
    }
    status = files.finish(status);
    progress_erase(progress);
    disarm_interrupt_cleanup();
    if (status != Status::ok) return report_failure(files.messages, status_message(status));
    write_report(files.messages, clock_ticks, scan.action == ScanAction::decode ? "decoded" : "encoded",
                 counts.bytes_in, counts.bytes_out, start_ticks);
    return 0;
}

int run_command_line(int argc, char** argv) {
    const ScanResult scan = scan_arguments(argc, argv);
    switch (scan.action) {
        case ScanAction::usage:
            print_banner(stdout);
            print_usage();
            return 1;
        case ScanAction::failure:
            print_banner(stdout);
            std::puts(scan.message);
            return 1;
        case ScanAction::encode:
        case ScanAction::decode:
            break;
    }
    return run_files(scan, nullptr);
}

}  // namespace tovix
