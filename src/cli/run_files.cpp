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

RunFiles::~RunFiles() {
    if (input) std::fclose(input);
    if (output) std::fclose(output);
}

Status RunFiles::close() {
    if (input) std::fclose(input);
    input = nullptr;
    const bool closed = output == nullptr || std::fclose(output) == 0;
    output = nullptr;
    return closed ? Status::ok : Status::write_error;
}

namespace {

// Opens the input for reading and takes its status: null, or the message.
const char* open_input(RunFiles& files, const char* input_path, struct stat& input_status) {
    const int input_fd = open_retrying(input_path, O_RDONLY);
    if (input_fd < 0) return MSG_CANT_OPEN_INPUT;
    files.input = stream_of(input_fd, "rb");
    if (files.input == nullptr) return MSG_CANT_OPEN_INPUT;
    if (fstat(input_fd, &input_status) != 0) return MSG_CANT_OPEN_INPUT;
    if (S_ISREG(input_status.st_mode)) files.input_size = static_cast<std::uint64_t>(input_status.st_size);
    return nullptr;
}

}  // namespace

const char* open_run_files(RunFiles& files, const char* input_path, const char* output_path,
                           const OpenHooks* hooks) {
    // Until the output is open, whether it is standard output can only be told by its name.
    struct stat named_output {};
    const bool output_exists = stat(output_path, &named_output) == 0;
    files.messages = output_exists && is_standard_output(named_output) ? stderr : stdout;

    struct stat input_status {};
    if (const char* message = open_input(files, input_path, input_status); message != nullptr) return message;
    if (hooks && hooks->after_input_opened) hooks->after_input_opened(hooks->context);

    // Opened without O_TRUNC: if the name leads to the input, nothing has been changed yet.
    const int output_fd = open_retrying(output_path, O_WRONLY | O_CREAT, 0666);
    if (output_fd < 0) {
        // An output that can't be opened for writing may still be the input (a read-only file
        // named twice); that is the more telling message, and nothing has been written.
        struct stat output_status {};
        if (stat(output_path, &output_status) == 0 && same_file(output_status, input_status)) return MSG_SAME_FILE;
        return MSG_CANT_OPEN_OUTPUT;
    }
    struct stat output_status {};
    if (fstat(output_fd, &output_status) != 0) {
        ::close(output_fd);
        return MSG_CANT_OPEN_OUTPUT;
    }
    if (hooks && hooks->after_output_opened) hooks->after_output_opened(hooks->context);

    files.output_device = output_status.st_dev;
    files.output_inode = output_status.st_ino;
    files.output_is_regular = S_ISREG(output_status.st_mode);
    files.output_is_standard_output = is_standard_output(output_status);
    files.messages = files.output_is_standard_output ? stderr : stdout;

    // Compared as opened, the same file under any two names (a path, a hard link, a symbolic
    // link, /dev/stdin and /dev/stdout on one file) is refused before a byte of it changes.
    if (same_file(input_status, output_status)) {
        ::close(output_fd);
        return MSG_SAME_FILE;
    }

    if (files.output_is_standard_output) {
        // Standard output is written through its own descriptor, so that the caller's redirection
        // decides where the bytes go: "> file" has emptied the file, ">> file" appends to it.
        ::close(output_fd);
        const int standard_output = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
        if (standard_output < 0) return MSG_CANT_OPEN_OUTPUT;
        files.output = stream_of(standard_output, "wb");
        return files.output == nullptr ? MSG_CANT_OPEN_OUTPUT : nullptr;
    }

    // Only a regular file has a length to empty; a FIFO, a terminal or a device is written as is.
    if (files.output_is_regular && ftruncate(output_fd, 0) != 0) {
        ::close(output_fd);
        return MSG_CANT_OPEN_OUTPUT;
    }
    files.output = stream_of(output_fd, "wb");
    return files.output == nullptr ? MSG_CANT_OPEN_OUTPUT : nullptr;
}

}  // namespace tovix
