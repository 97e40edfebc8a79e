// files_and_processes - a scratch directory that removes itself, whole files read and written,
// and runs of a program (tovix above all) with exact arguments, no shell, in a chosen directory,
// capturing its whole standard output, its standard error and its exit status.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tovix_test {

// The line every run of tovix prints first.
inline const std::string BANNER =
    "tovix v0.2 - file (de-)compression using symbol ranking by longest common suffix\n";

// ---------------------------------------------------------------------------------------------
// Files.

// A whole file (or its first `limit` bytes) as bytes, and bytes written as a whole file.
inline std::vector<std::uint8_t> read_file(const std::filesystem::path& path, std::size_t limit = SIZE_MAX) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes;
    char chunk[1 << 16];
    while (bytes.size() < limit && in) {
        const std::size_t want = std::min(sizeof chunk, limit - bytes.size());
        in.read(chunk, static_cast<std::streamsize>(want));
        bytes.insert(bytes.end(), chunk, chunk + in.gcount());
    }
    return bytes;
}
inline void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The same with text.
inline std::string read_text_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
inline void write_text_file(const std::filesystem::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// A fresh directory under the system's temporary directory, removed with all its contents.
class ScratchDir {
public:
    ScratchDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tovix_test_XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~ScratchDir() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// ---------------------------------------------------------------------------------------------
// Input that arrives over time.

// Writes `bytes` into the FIFO at `path` for a run that reads it: all but the last `last` bytes
// at once, then, after `hold_ms` with the FIFO still open, the last ones; then closes it. What
// comes first is larger than a pipe holds, so the hold starts only once the reader has begun
// taking the input: a run that waits for the end sees at least `hold_ms` pass between its start
// and the last bytes, however fast or busy the machine is. Returns false when the FIFO can't be
// opened or written.
inline bool feed_fifo_with_a_pause(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes,
                                   std::size_t last, int hold_ms) {
    const int fifo = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);  // waits for the reader
    if (fifo < 0) return false;
    auto write_all = [&](const std::uint8_t* data, std::size_t size) {
        while (size > 0) {
            const ssize_t n = ::write(fifo, data, size);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    };
    const std::size_t first = bytes.size() - std::min(last, bytes.size());
    const int pipe_size = fcntl(fifo, F_GETPIPE_SZ);
    bool written = pipe_size > 0 && first > static_cast<std::size_t>(pipe_size) && write_all(bytes.data(), first);
    if (written) {
        timespec pause{hold_ms / 1000, (hold_ms % 1000) * 1'000'000L};
        while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
        }
        written = write_all(bytes.data() + first, bytes.size() - first);
    }
    ::close(fifo);
    return written;
}

// ---------------------------------------------------------------------------------------------
// Runs.

struct RunResult {
    std::string out;   // everything written to standard output
    std::string err;   // everything written to standard error
    int status = -1;   // exit status, or -1 when the program did not exit normally
};

// Runs program with argv[1..] = args, in directory cwd (the current one when empty).
inline RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                             const std::filesystem::path& cwd = {}) {
    RunResult result;
    int out_pipe[2];
    int err_pipe[2];
    if (pipe(out_pipe) != 0) return result;
    if (pipe(err_pipe) != 0) {
        close(out_pipe[0]);
        close(out_pipe[1]);
        return result;
    }

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const std::string dir = cwd.string();

    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out_pipe[1], STDOUT_FILENO);
        dup2(err_pipe[1], STDERR_FILENO);
        close(out_pipe[0]);
        close(out_pipe[1]);
        close(err_pipe[0]);
        close(err_pipe[1]);
        if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(127);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (pid < 0) {
        close(out_pipe[0]);
        close(err_pipe[0]);
        return result;
    }

    // Drain both pipes together so that neither can fill up and stall the child.
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open_count = 2;
    while (open_count > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int k = 0; k < 2; ++k) {
            if (fds[k].fd < 0 || fds[k].revents == 0) continue;
            char buffer[4096];
            const ssize_t n = read(fds[k].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[k]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[k].fd);
                fds[k].fd = -1;
                --open_count;
            }
        }
    }

    int wait_status = 0;
    while (waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(wait_status)) result.status = WEXITSTATUS(wait_status);
    return result;
}

#ifdef TOVIX_BINARY
// The program and the first arguments that start tovix: the binary itself, or, in a build for
// another architecture, the emulator's command (TOVIX_BINARY_LAUNCHER, a list of string literals)
// followed by the binary.
inline std::vector<std::string> tovix_command() {
#ifdef TOVIX_BINARY_LAUNCHER
    return {TOVIX_BINARY_LAUNCHER, TOVIX_BINARY};
#else
    return {TOVIX_BINARY};
#endif
}

inline RunResult run_tovix(const std::vector<std::string>& args,
                           const std::filesystem::path& cwd = {}) {
    std::vector<std::string> command = tovix_command();
    const std::string program = command.front();
    command.erase(command.begin());
    command.insert(command.end(), args.begin(), args.end());
    return run_program(program, command, cwd);
}
#endif

}  // namespace tovix_test
