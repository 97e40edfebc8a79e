// output_file - the regular file a run writes its result into: written under a temporary name
// beside it and given its name only once the run has succeeded.
//
// So a file that had the name before the run is never changed by a run that fails or is
// interrupted: it keeps its bytes, mode, owner and times until a finished result replaces it. The
// result replaces it by a rename, as a new file: hard links to the old one keep the old bytes.
// What a run that did not succeed leaves is decided in one place, abandon_output, for failures and
// signals alike: the temporary file goes, except that a name that was new may be given what was
// written (a damaged container's records before the damage). A run killed outright (SIGKILL, a
// crash) leaves the temporary file, whose name says what it is.
// Only regular files are written this way; FIFOs, devices and standard output are written as they
// are.
#pragma once

#include <csignal>
#include <string>

#include <sys/types.h>

namespace tovix {

// What the temporary file's name adds to the output's.
inline constexpr const char* TEMPORARY_NAME_MARK = ".tovix-unfinished-";

struct OutputFile {
    // The name the result gets: the output's name, or, for a symbolic link, the file it leads to
    // (the link stays a link).
    std::string target;
    std::string temporary;  // target's name with TEMPORARY_NAME_MARK and six letters after it
    int fd = -1;            // the temporary file, open for writing while the run's stream is
    bool target_existed = false;  // a file had the target's name when the run opened it
    // Set, with the interrupt signals blocked, in the step that creates the temporary file, and
    // cleared in the step that renames or removes it: whether `temporary` names this run's file.
    // Read by the signal handler.
    volatile std::sig_atomic_t temporary_exists = 0;
};

// Creates the temporary file beside output.target, exclusively, with `mode` narrowed by the
// umask. The interrupt signals are held from before the creation until temporary_exists says so;
// `inside` (a test seam, or null) runs in that window. False if it can't be created.
bool create_temporary_output(OutputFile& output, mode_t mode, void (*inside)(void*), void* context);

// Gives the temporary file `owner` and `group` where the system allows it (as root; as another
// user only a group of its own), then the permission bits `mode`, in that order, since a change
// of owner may clear bits. Best effort: what the system refuses stays as created.
void set_owner_and_mode(const OutputFile& output, uid_t owner, gid_t group, mode_t mode);

// After a successful run: gives the file the access and modification times in `times` (those of
// the input). Best effort: a file system that refuses keeps the file's own times.
void copy_times_to_output(const OutputFile& output, const struct timespec times[2]);

// After a successful run, once the file is closed: the temporary file takes the target's name.
// False if it can't (it is then removed).
bool commit_output(OutputFile& output);

enum class WrittenBytes { keep, remove };

// What a run that did not succeed leaves: the temporary file is removed, unless the target's name
// was new, bytes were written, and the caller keeps them (`written_something` says whether the
// file holds any): then the file takes the name, if it is still free. Async-signal-safe with
// WrittenBytes::remove, as the interrupt handler calls it.
void abandon_output(OutputFile& output, WrittenBytes written, bool written_something = false);

}  // namespace tovix
