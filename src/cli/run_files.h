// run_files - the two files of a run, each opened exactly once.
//
// The input is opened, then the output without emptying it; only when the two open descriptors are
// known to be different files is the output truncated. Checking names and opening them again later
// would let a name be swapped in between (a symbolic link to the input put in the output's place),
// and would open a FIFO twice, which its writer or reader sees as a second, separate session.
#pragma once

#include <cstdint>
#include <cstdio>

#include <sys/types.h>

#include "tovix/tovix.h"

namespace tovix {

struct RunFiles {
    std::FILE* input = nullptr;
    std::FILE* output = nullptr;
    // Where the banner, the messages and the report go: standard output, or standard error when
    // the output file is standard output itself, so that the container or the restored bytes stay
    // the only thing written there.
    std::FILE* messages = stdout;
    // The output as it was opened, so that cleaning up after a signal can tell whether its name
    // still leads to it.
    dev_t output_device = 0;
    ino_t output_inode = 0;
    bool output_is_regular = false;
    // The input's length when it is a regular file, 0 otherwise (a pipe, a FIFO, a device).
    std::uint64_t input_size = 0;
    bool output_is_standard_output = false;

    RunFiles() = default;
    RunFiles(const RunFiles&) = delete;
    RunFiles& operator=(const RunFiles&) = delete;
    ~RunFiles();

    // Closes the input, then the output; a failed close of the output is a failed write.
    Status close();
};

// Test seams: called between the steps of open_run_files, so that a test can change what a name
// leads to at exactly the moment a race would.
struct OpenHooks {
    void (*after_input_opened)(void* context) = nullptr;
    void (*after_output_opened)(void* context) = nullptr;
    void* context = nullptr;
};

// Where a run's messages go, told from the output's name before anything is opened: standard
// error when the name leads to standard output, else standard output. open_run_files tells it
// again from the opened file.
std::FILE* messages_for_output_name(const char* output_path);

// Opens the input for reading, the output for writing (created if missing, not yet emptied),
// refuses the pair when both are one regular file or block device, then empties a regular output.
// Returns nullptr on success, else the failure's message, in this order of checks: "can't open
// input file", "input and output are the same file", "can't open output file". A failure leaves
// every existing file as it was (a missing output may have been created, empty) and
// files.messages chosen all the same.
const char* open_run_files(RunFiles& files, const char* input_path, const char* output_path,
                           const OpenHooks* hooks = nullptr);

}  // namespace tovix
