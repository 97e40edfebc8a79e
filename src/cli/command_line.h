// command_line - the program's edge: banner, option scan, opening the files, dispatch to the codec.
//
// The scan is pure (it reads the arguments and nothing else) so that every rule of the command
// line can be checked in-process; run_command_line does the printing, opens the files and
// dispatches to the codec, and returns the exit status.
#pragma once

#include <cstdint>

#include "tovix/tovix.h"

namespace tovix {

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

struct OpenHooks;

// A run on the two files of an encode or decode scan: opens each file once, prints the banner
// (to standard error when the output is standard output, else to standard output), runs the codec
// and prints its failure or the report. Returns the exit status. hooks is a test seam (nullptr in
// the program).
int run_files(const ScanResult& scan, const OpenHooks* hooks);

// The whole run: scan, then the banner and the usage text or a message, or run_files. Returns the
// exit status (0 success, 1 failure).
int run_command_line(int argc, char** argv);

}  // namespace tovix
