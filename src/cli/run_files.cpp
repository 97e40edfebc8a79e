#include "run_files.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovix {

namespace {

constexpr const char* MSG_CANT_OPEN_INPUT = "can't open input file";
constexpr const char* MSG_SAME_FILE = "input and output are the same file";
constexpr const char* MSG_CANT_OPEN_OUTPUT = "can't open output file";

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Writing a file that is also being read loses its bytes only when it keeps them: a regular file
// or a block device (and a directory, which keeps files, is one file under both names all the
// same). Two names for one character device or FIFO (/dev/null twice, one terminal as /dev/stdin
// and /dev/stdout) lose nothing and are not refused.
bool refused_as_one_file(const struct stat& input, const struct stat& output) {
    const bool keeps_bytes = S_ISREG(input.st_mode) || S_ISBLK(input.st_mode) || S_ISDIR(input.st_mode);
    return keeps_bytes && same_file(input, output);
}

bool is_standard_output(const struct stat& file) {
    struct stat standard_output {};
    return fstat(STDOUT_FILENO, &standard_output) == 0 && same_file(file, standard_output);
}

int open_retrying(const char* path, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::open(path, flags | O_CLOEXEC | O_NOCTTY, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Opens the output for writing without emptying it, created with `mode` when missing; `created`
// says whether this run made it. The exclusive create is what tells a new file from an existing
// one without a race.
int open_output(const char* path, mode_t mode, bool& created) {
    created = false;
    int fd = open_retrying(path, O_WRONLY | O_CREAT | O_EXCL, mode);
    if (fd >= 0) {
        created = true;
        return fd;
    }
    if (errno != EEXIST) return fd;
    fd = open_retrying(path, O_WRONLY);
    if (fd >= 0 || errno != ENOENT) return fd;
    // Removed again since, or a symbolic link to a missing file: the file made through the link is
    // the link's, and a failed run leaves it (empty) rather than remove it by another name.
    return open_retrying(path, O_WRONLY | O_CREAT, mode);
}

// The codec buffers both directions itself, so the streams get no buffer of their own.
std::FILE* stream_of(int fd, const char* mode) {
    std::FILE* stream = fdopen(fd, mode);
    if (stream == nullptr) {
        ::close(fd);
        return nullptr;
    }
    std::setvbuf(stream, nullptr, _IONBF, 0);
    return stream;
}

}  // namespace

std::FILE* messages_for_output_name(const char* output_path) {
    struct stat named_output {};
    return stat(output_path, &named_output) == 0 && is_standard_output(named_output) ? stderr : stdout;
}

RunFiles::~RunFiles() { close(); }

Status RunFiles::close() {
    if (input) std::fclose(input);
    input = nullptr;
    bool closed = output == nullptr || std::fclose(output) == 0;
    output = nullptr;
    if (!close_output(output_file)) closed = false;
    return closed ? Status::ok : Status::write_error;
}

Status RunFiles::finish(Status status) {
    if (status == Status::ok && output_file.fd >= 0) {
        if (!empty_unwritten_output(output_file)) {
            status = Status::write_error;
        } else if (input_is_regular) {
            copy_times_to_output(output_file, input_times);
        }
    }
    const auto abandon = [&] {
        abandon_output(output_file, status == Status::write_error ? WrittenBytes::remove : WrittenBytes::keep);
    };
    // Abandoned while its descriptor is still open, so that a file reached through a symbolic link
    // can be emptied; after a failed close only its name is left to remove it by.
    if (status != Status::ok) abandon();
    const Status closed = close();
    if (status == Status::ok && closed != Status::ok) {
        status = closed;
        abandon();
    }
    return status;
}

namespace {

// Opens the input for reading and takes its status: null, or the message.
const char* open_input(RunFiles& files, const char* input_path, struct stat& input_status) {
    const int input_fd = open_retrying(input_path, O_RDONLY);
    if (input_fd < 0) return MSG_CANT_OPEN_INPUT;
    files.input = stream_of(input_fd, "rb");
    if (files.input == nullptr) return MSG_CANT_OPEN_INPUT;
    if (fstat(input_fd, &input_status) != 0) return MSG_CANT_OPEN_INPUT;
    files.input_is_regular = S_ISREG(input_status.st_mode);
    if (files.input_is_regular) {
        files.input_size = static_cast<std::uint64_t>(input_status.st_size);
        files.input_times[0] = input_status.st_atim;
        files.input_times[1] = input_status.st_mtim;
    }
    return nullptr;
}

// Gives the run its stream for the opened output: standard output through its own descriptor, a
// FIFO or a device as it is, a regular file through the writer that empties it at its first
// byte. Null, or the message.
const char* attach_output(RunFiles& files, const char* output_path, int output_fd, const struct stat& output_status,
                          bool created) {
    if (files.output_is_standard_output) {
        // Standard output is written through its own descriptor, so that the caller's redirection
        // decides where the bytes go: "> file" has emptied the file, ">> file" appends to it.
        ::close(output_fd);
        const int standard_output = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
        if (standard_output < 0) return MSG_CANT_OPEN_OUTPUT;
        files.output = stream_of(standard_output, "wb");
        return files.output == nullptr ? MSG_CANT_OPEN_OUTPUT : nullptr;
    }
    if (!files.output_is_regular) {
        // A FIFO, a terminal or a device has no length to empty and is written as it is.
        files.output = stream_of(output_fd, "wb");
        return files.output == nullptr ? MSG_CANT_OPEN_OUTPUT : nullptr;
    }
    OutputFile& output = files.output_file;
    output.path = output_path;
    output.fd = output_fd;
    output.device = output_status.st_dev;
    output.inode = output_status.st_ino;
    output.created = created;
    files.output = output_stream(output);
    if (files.output == nullptr) {
        abandon_output(output, WrittenBytes::remove);
        return MSG_CANT_OPEN_OUTPUT;
    }
    return nullptr;
}

}  // namespace

const char* open_run_files(RunFiles& files, const char* input_path, const char* output_path,
                           const OpenHooks* hooks) {
    // Until the output is open, whether it is standard output can only be told by its name.
    files.messages = messages_for_output_name(output_path);

    struct stat input_status {};
    if (const char* message = open_input(files, input_path, input_status); message != nullptr) return message;
    if (hooks && hooks->after_input_opened) hooks->after_input_opened(hooks->context);

    // A new output is never readable by more users than the input, not even before it is written:
    // it is created with the input's permission bits (set-user-id, set-group-id and sticky left
    // out), which the umask narrows further.
    const mode_t output_mode = files.input_is_regular ? (input_status.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO)) : 0666;
    // Opened without O_TRUNC: if the name leads to the input, nothing has been changed yet.
    bool created = false;
    const int output_fd = open_output(output_path, output_mode, created);
    if (output_fd < 0) {
        // An output that can't be opened for writing may still be the input (a read-only file
        // named twice); that is the more telling message, and nothing has been written.
        struct stat output_status {};
        if (stat(output_path, &output_status) == 0 && refused_as_one_file(input_status, output_status))
            return MSG_SAME_FILE;
        return MSG_CANT_OPEN_OUTPUT;
    }
    struct stat output_status {};
    if (fstat(output_fd, &output_status) != 0) {
        ::close(output_fd);
        return MSG_CANT_OPEN_OUTPUT;
    }
    if (hooks && hooks->after_output_opened) hooks->after_output_opened(hooks->context);

    files.output_is_regular = S_ISREG(output_status.st_mode);
    files.output_is_standard_output = is_standard_output(output_status);
    files.messages = files.output_is_standard_output ? stderr : stdout;

    // Compared as opened, the same file under any two names (a path, a hard link, a symbolic
    // link, /dev/stdin and /dev/stdout on one file) is refused before a byte of it changes.
    if (refused_as_one_file(input_status, output_status)) {
        ::close(output_fd);
        return MSG_SAME_FILE;
    }

    return attach_output(files, output_path, output_fd, output_status, created);
}

}  // namespace tovix
