// output_file - the regular file a run writes its result into, and what becomes of it.
//
// The file is opened without being emptied, and emptied only when its first byte is about to be
// written (or when a run that wrote nothing succeeds), so a run that fails before that leaves a
// file that already existed as it was. What a run that did not succeed leaves behind is decided
// in one place, abandon_output, for failures and for signals alike:
//   - nothing written yet: a file this run created is removed, an existing one is untouched;
//   - bytes written: the file is removed, unless the caller keeps what was written (a damaged
//     container restores the records before the damage).
// Only a regular file other than standard output is ever emptied or removed; FIFOs, devices and
// standard output are written as they are and left alone.
#pragma once

#include <csignal>
#include <cstdio>

#include <sys/types.h>

namespace tovix {

struct OutputFile {
    const char* path = nullptr;  // as named on the command line (points into argv)
    int fd = -1;                 // open for writing; owned here, closed by close_output
    // The file as opened, so that its name can be checked to still lead to it before a removal.
    dev_t device = 0;
    ino_t inode = 0;
    bool created = false;  // this run made the file (it did not exist before)
    // Set, with the interrupt signals blocked, in the same step that empties the file: from then
    // on the file no longer holds what it held before the run. Read by the signal handler.
    volatile std::sig_atomic_t emptied = 0;
};

// A stream that writes to output.fd and empties the file before its first byte; nullptr if one
// can't be had. The stream leaves output.fd open when it is closed. output must outlive it.
std::FILE* output_stream(OutputFile& output);

// Empties the file if no byte has been written yet, so that an empty result replaces what was
// there. False if the file could not be emptied.
bool empty_unwritten_output(OutputFile& output);

// After a successful run: gives the file the access and modification times in `times` (those of
// the input). Best effort: a file system that refuses keeps the file's own times.
void copy_times_to_output(const OutputFile& output, const struct timespec times[2]);

// Closes output.fd; false if the close reports a failed write.
bool close_output(OutputFile& output);

enum class WrittenBytes { keep, remove };

// What a run that did not succeed leaves of its output, by the rules above. A file is removed
// only while its name still leads to it; one reached through a symbolic link is emptied instead
// and the link left alone. Async-signal-safe: the interrupt handler calls it too.
void abandon_output(const OutputFile& output, WrittenBytes written);

}  // namespace tovix
