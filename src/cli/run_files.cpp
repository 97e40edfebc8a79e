#include "run_files.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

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

// The name a regular output's result is given: the name itself, or for a symbolic link the file
// it leads to (a link to a missing file: the name it gives, beside the link), so that the link
// stays a link.
std::string target_of(const char* output_path) {
    struct stat named {};
    if (lstat(output_path, &named) != 0 || !S_ISLNK(named.st_mode)) return output_path;
    if (char* resolved = realpath(output_path, nullptr); resolved != nullptr) {
        std::string target = resolved;
        std::free(resolved);
        return target;
    }
    char link[PATH_MAX];
    const ssize_t length = readlink(output_path, link, sizeof link - 1);
    if (length <= 0) return output_path;
    const std::string leads_to(link, static_cast<std::size_t>(length));
    if (leads_to[0] == '/') return leads_to;
    const std::string path = output_path;
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? leads_to : path.substr(0, slash + 1) + leads_to;
}

}  // namespace

std::FILE* messages_for_output_name(const char* output_path) {
    struct stat named_output {};
    return stat(output_path, &named_output) == 0 && is_standard_output(named_output) ? stderr : stdout;
}

RunFiles::~RunFiles() {
    if (output_file.temporary_exists) abandon_output(output_file, WrittenBytes::remove);
    close();
}

Status RunFiles::close() {
    if (input) std::fclose(input);
    input = nullptr;
    const bool closed = output == nullptr || std::fclose(output) == 0;
    output = nullptr;
    output_file.fd = -1;  // the stream's descriptor, closed with it
    return closed ? Status::ok : Status::write_error;
}

Status RunFiles::finish(Status status) {
    OutputFile& file = output_file;
    if (file.fd < 0) {
        const Status closed = close();
        return status == Status::ok ? closed : status;
    }
    if (status == Status::ok && input_is_regular) copy_times_to_output(file, input_times);
    struct stat written {};
    const bool written_something = fstat(file.fd, &written) == 0 && written.st_size > 0;
    const Status closed = close();
    if (status == Status::ok && closed != Status::ok) status = closed;
    if (status == Status::ok) {
        if (!commit_output(file)) status = Status::write_error;
        return status;
    }
    // A failed write leaves no partial file; bytes the trailer disproved are wrong somewhere.
    const bool keep = status != Status::write_error && status != Status::checksum_mismatch;
    abandon_output(file, keep ? WrittenBytes::keep : WrittenBytes::remove, written_something);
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

// Standard output is written through its own descriptor, so that the caller's redirection
// decides where the bytes go: "> file" has emptied the file, ">> file" appends to it.
const char* attach_standard_output(RunFiles& files) {
    const int standard_output = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    if (standard_output < 0) return MSG_CANT_OPEN_OUTPUT;
    files.output = stream_of(standard_output, "wb");
    return files.output == nullptr ? MSG_CANT_OPEN_OUTPUT : nullptr;
}

// A regular output: its temporary file, with the owner and the mode it is to have.
const char* attach_temporary_output(RunFiles& files, const char* output_path, const struct stat& input_status,
                                    const struct stat* existing, const OpenHooks* hooks) {
    OutputFile& output = files.output_file;
    output.target = target_of(output_path);
    // No file can take an empty name or one that ends in a folder's slash.
    if (output.target.empty() || output.target.back() == '/') return MSG_CANT_OPEN_OUTPUT;
    output.target_existed = existing != nullptr;
    // Never readable by more users than it is to be, not even before it is written: an existing
    // output's bits, or the input's (set-user-id, set-group-id and sticky left out), which the
    // umask narrows further.
    const mode_t new_mode = files.input_is_regular ? (input_status.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO)) : 0666;
    const mode_t created_mode = existing != nullptr ? existing->st_mode & (S_IRWXU | S_IRWXG | S_IRWXO) : new_mode;
    if (!create_temporary_output(output, created_mode, hooks ? hooks->after_output_opened : nullptr,
                                 hooks ? hooks->context : nullptr))
        return MSG_CANT_OPEN_OUTPUT;
    struct stat created {};
    if (fstat(output.fd, &created) != 0) {
        abandon_output(output, WrittenBytes::remove);
        return MSG_CANT_OPEN_OUTPUT;
    }
    // The input's owner, as the original's copy; an existing output's bits in full.
    const struct stat& owner = files.input_is_regular || existing == nullptr ? input_status : *existing;
    set_owner_and_mode(output, owner.st_uid, owner.st_gid,
                       existing != nullptr ? existing->st_mode & 07777 : created.st_mode & 07777);
    files.output_is_regular = true;
    files.output = fdopen(output.fd, "wb");
    if (files.output == nullptr) {
        ::close(output.fd);
        output.fd = -1;
        abandon_output(output, WrittenBytes::remove);
        return MSG_CANT_OPEN_OUTPUT;
    }
    std::setvbuf(files.output, nullptr, _IONBF, 0);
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

    // The output that is there, opened without O_TRUNC or O_CREAT: if the name leads to the
    // input, nothing has been changed; a FIFO or a device is written through this one open.
    const int output_fd = open_retrying(output_path, O_WRONLY);
    if (output_fd < 0) {
        if (errno == ENOENT) return attach_temporary_output(files, output_path, input_status, nullptr, hooks);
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
    files.output_is_standard_output = is_standard_output(output_status);
    files.messages = files.output_is_standard_output ? stderr : stdout;

    // Compared as opened, the same file under any two names (a path, a hard link, a symbolic
    // link, /dev/stdin and /dev/stdout on one file) is refused before a byte of it changes.
    if (refused_as_one_file(input_status, output_status)) {
        ::close(output_fd);
        return MSG_SAME_FILE;
    }
    if (files.output_is_standard_output) {
        ::close(output_fd);
        const char* message = attach_standard_output(files);
        if (message == nullptr) files.output_is_terminal = isatty(fileno(files.output)) == 1;
        if (hooks && hooks->after_output_opened) hooks->after_output_opened(hooks->context);
        return message;
    }
    if (!S_ISREG(output_status.st_mode)) {
        // A FIFO, a terminal or a device has no length to empty and is written as it is.
        files.output_is_terminal = isatty(output_fd) == 1;
        files.output = stream_of(output_fd, "wb");
        if (hooks && hooks->after_output_opened) hooks->after_output_opened(hooks->context);
        return files.output == nullptr ? MSG_CANT_OPEN_OUTPUT : nullptr;
    }
    ::close(output_fd);
    return attach_temporary_output(files, output_path, input_status, &output_status, hooks);
}

}  // namespace tovix
