// measure_child - run one program and report its wall time and peak resident memory.
//
// Usage: measure_child <stdin-path|-> <stdout-path> <stderr-path> <timeout-s> -- <program> [args...]
// Prints one line on its own standard output:
//   status=<exit code, or -signal> wall_s=<seconds> maxrss_kib=<KiB> user_s=<s> sys_s=<s> timed_out=<0|1>
// A timeout of 0 waits for ever; otherwise the program is killed after that many seconds.
//
// Why a separate launcher: on Linux a process's peak RSS survives exec, so a child forked by a
// large parent (the Python harness) inherits the parent's high-water mark and a small program
// like gzip would be reported at the harness's size. This launcher is tiny, so the program it
// forks starts from a footprint of a few hundred KiB and ru_maxrss from wait4 is its own.
#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

volatile sig_atomic_t g_alarm_fired = 0;

void on_alarm(int) { g_alarm_fired = 1; }

double seconds_between(const timespec& start, const timespec& end) {
    return static_cast<double>(end.tv_sec - start.tv_sec) +
           static_cast<double>(end.tv_nsec - start.tv_nsec) * 1e-9;
}

double seconds_of(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
}

// In the child: put fd `target` onto `path` opened with `flags`; on failure the child exits 126.
void redirect(int target, const char* path, int flags) {
    int fd = open(path, flags, 0644);
    if (fd < 0 || dup2(fd, target) < 0) {
        std::fprintf(stderr, "measure_child: cannot open %s: %s\n", path, std::strerror(errno));
        _exit(126);
    }
    if (fd != target) close(fd);
}

}  // namespace

int main(int argc, char** argv) {
    char* timeout_end = nullptr;
    const long timeout_s = argc >= 7 ? std::strtol(argv[4], &timeout_end, 10) : -1;
    if (argc < 7 || *timeout_end != '\0' || timeout_s < 0 || std::strcmp(argv[5], "--") != 0) {
        std::fprintf(stderr, "usage: measure_child <stdin|-> <stdout> <stderr> <timeout-s> -- <program> [args...]\n");
        return 2;
    }
    const char* stdin_path = std::strcmp(argv[1], "-") == 0 ? "/dev/null" : argv[1];
    const char* stdout_path = argv[2];
    const char* stderr_path = argv[3];
    char** program = argv + 6;

    // No SA_RESTART: the alarm must interrupt wait4 so that the program can be killed.
    struct sigaction action {};
    action.sa_handler = on_alarm;
    sigemptyset(&action.sa_mask);
    sigaction(SIGALRM, &action, nullptr);

    std::fflush(stdout);
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t pid = fork();
    if (pid < 0) {
        std::fprintf(stderr, "measure_child: fork failed: %s\n", std::strerror(errno));
        return 2;
    }
    if (pid == 0) {
        redirect(0, stdin_path, O_RDONLY);
        redirect(1, stdout_path, O_WRONLY | O_CREAT | O_TRUNC);
        redirect(2, stderr_path, O_WRONLY | O_CREAT | O_TRUNC);
        execvp(program[0], program);
        std::fprintf(stderr, "measure_child: cannot run %s: %s\n", program[0], std::strerror(errno));
        _exit(127);
    }
    if (timeout_s > 0) alarm(static_cast<unsigned>(timeout_s));

    int status = 0;
    rusage usage{};
    bool timed_out = false;
    while (wait4(pid, &status, 0, &usage) < 0) {
        if (errno == EINTR && g_alarm_fired && !timed_out) {
            timed_out = true;
            kill(pid, SIGKILL);
        } else if (errno != EINTR) {
            std::fprintf(stderr, "measure_child: wait4 failed: %s\n", std::strerror(errno));
            return 2;
        }
    }
    timespec end{};
    clock_gettime(CLOCK_MONOTONIC, &end);

    int code = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    std::printf("status=%d wall_s=%.6f maxrss_kib=%ld user_s=%.6f sys_s=%.6f timed_out=%d\n", code,
                seconds_between(start, end), usage.ru_maxrss, seconds_of(usage.ru_utime),
                seconds_of(usage.ru_stime), timed_out ? 1 : 0);
    return 0;
}
