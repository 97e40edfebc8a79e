// command_line - the program's edge: banner, option scan, file pre-check, dispatch to the codec.
//
// The scan is pure (it reads the arguments and nothing else) so that every rule of the command
// line can be checked in-process; run_command_line does the printing, the file pre-check and
// the dispatch, and returns the exit status.
#pragma once

#include <cstdint>

namespace tovix {

inline constexpr int VERSION_MAJOR = 0;
inline constexpr int VERSION_MINOR = 2;

inline constexpr std::uint8_t DEFAULT_BUFFERMODE = 0;
inline constexpr std::uint8_t DEFAULT_LIMITMODE = 7;

enum class ScanAction {
    encode,   // input_path, output_path, buffermode and limitmode are set
    decode,   // input_path and output_path are set; the modes come from the file's header
    usage,    // print the usage text, exit status 1
    failure,  // print message, exit status 1
};

struct ScanResult {
    ScanAction action = ScanAction::usage;
    std::uint8_t buffermode = DEFAULT_BUFFERMODE;
    std::uint8_t limitmode = DEFAULT_LIMITMODE;
    const char* input_path = nullptr;   // points into argv
    const char* output_path = nullptr;  // points into argv
    const char* message = nullptr;      // the one line of a failure, without its newline
};

// Scans argv[1..argc-1] left to right; the first bad argument decides the outcome. Opens no file
// and prints nothing.
ScanResult scan_arguments(int argc, const char* const* argv);

// The pre-check before dispatch, in this order: the input opens for reading; the output is not
// the input (same inode, however named); the output opens for writing, which creates it or
// empties it. Returns nullptr when all three hold, else the failure's message. A failure leaves
// every file as it was.
const char* precheck_files(const char* input_path, const char* output_path);

// The whole run: banner, scan, pre-check, encode_file or decode_file. Returns the exit status
// (0 success, 1 failure). Everything is printed to standard output.
int run_command_line(int argc, char** argv);

}  // namespace tovix
