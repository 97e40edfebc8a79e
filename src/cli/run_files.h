// run_files - the two files of a run, each opened exactly once.
//
// The input is opened, then the output's name without emptying it, and the two open files are
// compared. A regular output is then written under a temporary name beside it (output_file.h) and
// takes the name only when the run has succeeded, so that a failed run leaves a file that was
// there as it was. Checking names and opening them again later would let a name be swapped in
// between (a symbolic link to the input put in the output's place), and would open a FIFO twice,
// which its writer or reader sees as a second, separate session.
#pragma once

#include <cstdint>
#include <cstdio>

#include <sys/types.h>

#include "output_file.h"
#include "tovix/tovix.h"

namespace tovix {

struct RunFiles {
    std::FILE* input = nullptr;
    std::FILE* output = nullptr;
    // Where the banner, the messages and the report go: standard output, or standard error when
    // the output file is standard output itself, so that the container or the restored bytes stay
    // the only thing written there.
    std::FILE* messages = stdout;
    // A regular output other than standard output: `output` writes its temporary file
    // (output_file.fd < 0 for any other output).
    OutputFile output_file;
    bool output_is_regular = false;
    // The input's length when it is a regular file, 0 otherwise (a pipe, a FIFO, a device).
    std::uint64_t input_size = 0;
    bool input_is_regular = false;
    struct timespec input_times[2] = {};  // access and modification times, when input_is_regular
    bool output_is_standard_output = false;
    bool output_is_terminal = false;

    RunFiles() = default;
    RunFiles(const RunFiles&) = delete;
    RunFiles& operator=(const RunFiles&) = delete;
    ~RunFiles();

    // Closes the input, then the output; a failed close of the output is a failed write.
    Status close();

    // Ends the run on the codec's outcome and returns the run's: after a success a regular output
    // gets the input's times and takes its name; after a failure it is abandoned (abandon_output),
    // what was written kept under a name that was new unless a write failed or the container's
    // trailer disproved it. A failed close or rename turns a success into a failed write.
    Status finish(Status status);
};

// Test seams: called between the steps of open_run_files, so that a test can change what a name
// leads to at exactly the moment a race would, or stop the run there. after_output_opened runs
// once the output is open: for a regular output, right after its temporary file is created, with
// the interrupt signals still held.
struct OpenHooks {
    void (*after_input_opened)(void* context) = nullptr;
    void (*after_output_opened)(void* context) = nullptr;
    void* context = nullptr;
};

// Where a run's messages go, told from the output's name before anything is opened: standard
// error when the name leads to standard output, else standard output. open_run_files tells it
// again from the opened file.
std::FILE* messages_for_output_name(const char* output_path);

// Opens the input for reading and the output for writing, without changing it: a regular output
// is written under a temporary name created beside it (beside the file a symbolic link leads to),
// with the input's owner and group where the system allows it (as root), and with the
// permission bits of the output that is there, or for a new name the input's (read, write,
// execute; a default of 0666 when the input is not a regular file) limited by the umask. Refuses
// the pair when both are one regular file or block device. Returns nullptr on success, else the
// failure's message, in this order of checks: "can't open input file", "input and output are the
// same file", "can't open output file". A failure leaves every existing file as it was, removes
// what it created, and chooses files.messages all the same.
const char* open_run_files(RunFiles& files, const char* input_path, const char* output_path,
                           const OpenHooks* hooks = nullptr);

}  // namespace tovix
