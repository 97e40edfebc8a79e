#include "output_file.h"

#include <cerrno>
#include <initializer_list>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovix {

namespace {

// The signals whose handler may remove the output (interrupt_cleanup); held off while the file is
// emptied, so that the handler never sees a file emptied but not yet marked so.
class InterruptsHeld {
public:
    InterruptsHeld() {
        sigset_t held;
        sigemptyset(&held);
        for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&held, signal_number);
        sigprocmask(SIG_BLOCK, &held, &previous_);
    }
    ~InterruptsHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
    InterruptsHeld(const InterruptsHeld&) = delete;
    InterruptsHeld& operator=(const InterruptsHeld&) = delete;

private:
    sigset_t previous_;
};

// A failure is told by a count short of `size` (the stream then fails the write and keeps its
// error flag); a negative one would be taken for a huge count by the stream's own bookkeeping.
ssize_t write_output(void* cookie, const char* bytes, std::size_t size) {
    OutputFile& output = *static_cast<OutputFile*>(cookie);
    if (!empty_unwritten_output(output)) return 0;
    std::size_t done = 0;
    while (done < size) {
        const ssize_t written = ::write(output.fd, bytes + done, size - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) break;
        done += static_cast<std::size_t>(written);
    }
    return static_cast<ssize_t>(done);
}

// The descriptor is closed by close_output, where a failed close can be told from a good one.
int keep_descriptor(void*) { return 0; }

bool leads_to(const struct stat& named, const OutputFile& output) {
    return named.st_dev == output.device && named.st_ino == output.inode;
}

}  // namespace

std::FILE* output_stream(OutputFile& output) {
    cookie_io_functions_t functions{};
    functions.write = write_output;
    functions.close = keep_descriptor;
    std::FILE* stream = fopencookie(&output, "wb", functions);
    // The codec buffers its output itself; each of its writes goes straight to the file.
    if (stream != nullptr) std::setvbuf(stream, nullptr, _IONBF, 0);
    return stream;
}

bool empty_unwritten_output(OutputFile& output) {
    if (output.emptied) return true;
    InterruptsHeld held;
    if (ftruncate(output.fd, 0) != 0) return false;
    output.emptied = 1;
    return true;
}

void copy_times_to_output(const OutputFile& output, const struct timespec times[2]) {
    const int copied = futimens(output.fd, times);
    (void)copied;  // the result is complete either way; only its times stay those of the run
}

bool close_output(OutputFile& output) {
    if (output.fd < 0) return true;
    const bool closed = ::close(output.fd) == 0;
    output.fd = -1;  // released even when the close reports an error
    return closed;
}

void abandon_output(const OutputFile& output, WrittenBytes written) {
    if (output.path == nullptr) return;
    if (output.emptied ? written == WrittenBytes::keep : !output.created) return;
    struct stat named {};
    if (lstat(output.path, &named) == 0 && leads_to(named, output)) {
        unlink(output.path);
    } else if (output.emptied && output.fd >= 0 && stat(output.path, &named) == 0 && leads_to(named, output)) {
        // Reached through a symbolic link: the link is the user's; what was written goes.
        const int emptied = ftruncate(output.fd, 0);
        (void)emptied;  // nothing more can be done from here
    }
}

}  // namespace tovix
