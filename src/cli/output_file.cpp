#include "output_file.h"

#include <cerrno>
#include <ctime>
#include <initializer_list>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovix {

namespace {

// The signals whose handler removes the temporary file (interrupt_cleanup); held off while it is
// created or renamed, so that the handler never sees a file that exists but is not marked so, or
// the mark of one that has gone.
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

// The temporary file's name must fit where the target's does: a name of up to 255 bytes is cut
// short before the mark, never the folders before it.
constexpr std::size_t NAME_MAX_BYTES = 255;
constexpr std::size_t SUFFIX_LETTERS = 6;

std::string temporary_name(const std::string& target, std::uint64_t seed) {
    static constexpr char LETTERS[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    const std::size_t slash = target.rfind('/');
    const std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t added = std::char_traits<char>::length(TEMPORARY_NAME_MARK) + SUFFIX_LETTERS;
    std::string name = target;
    if (name.size() - name_start + added > NAME_MAX_BYTES) name.resize(name_start + NAME_MAX_BYTES - added);
    name += TEMPORARY_NAME_MARK;
    for (std::size_t i = 0; i < SUFFIX_LETTERS; ++i, seed /= sizeof LETTERS - 1)
        name += LETTERS[seed % (sizeof LETTERS - 1)];
    return name;
}

std::uint64_t name_seed(unsigned attempt) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::uint64_t>(now.tv_nsec) * 2654435761u + static_cast<std::uint64_t>(getpid()) * 40503u +
           attempt * 7919u;
}

}  // namespace

bool create_temporary_output(OutputFile& output, mode_t mode, void (*inside)(void*), void* context) {
    constexpr unsigned ATTEMPTS = 64;
    for (unsigned attempt = 0; attempt < ATTEMPTS; ++attempt) {
        std::string name = temporary_name(output.target, name_seed(attempt));
        InterruptsHeld held;
        int fd;
        do {
            fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        output.temporary = std::move(name);
        output.fd = fd;
        output.temporary_exists = 1;
        if (inside != nullptr) inside(context);
        return true;
    }
    return false;
}

void set_owner_and_mode(const OutputFile& output, uid_t owner, gid_t group, mode_t mode) {
    const int owned = fchown(output.fd, owner, group);
    const int moded = fchmod(output.fd, mode);
    (void)owned;  // as another user than root the owner stays the run's
    (void)moded;
}

void copy_times_to_output(const OutputFile& output, const struct timespec times[2]) {
    const int copied = futimens(output.fd, times);
    (void)copied;  // the result is complete either way; only its times stay those of the run
}

bool commit_output(OutputFile& output) {
    if (!output.temporary_exists) return false;
    {
        InterruptsHeld held;
        if (rename(output.temporary.c_str(), output.target.c_str()) == 0) {
            output.temporary_exists = 0;
            return true;
        }
    }
    abandon_output(output, WrittenBytes::remove);
    return false;
}

void abandon_output(OutputFile& output, WrittenBytes written, bool written_something) {
    if (!output.temporary_exists) return;
    const char* temporary = output.temporary.c_str();
    if (written == WrittenBytes::keep && written_something && !output.target_existed) {
        // A hard link takes the name only while it is free; a file system without hard links
        // gets the name by a rename.
        if (link(temporary, output.target.c_str()) != 0 && errno != EEXIST) {
            if (rename(temporary, output.target.c_str()) == 0) {
                output.temporary_exists = 0;
                return;
            }
        }
    }
    unlink(temporary);
    output.temporary_exists = 0;
}

}  // namespace tovix
