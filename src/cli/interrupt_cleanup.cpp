#include "interrupt_cleanup.h"

#include <csignal>

#include <sys/stat.h>
#include <unistd.h>

namespace tovix {

namespace {

constexpr int CLEANUP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

// Written before the handlers are installed and read only by them: everything they touch is
// async-signal-safe (lstat, stat, unlink, ftruncate, sigaction, raise).
struct PendingOutput {
    const char* path = nullptr;
    int fd = -1;
    dev_t device = 0;
    ino_t inode = 0;
};

PendingOutput pending;
volatile std::sig_atomic_t armed = 0;

void remove_pending_output(int signal_number) {
    if (armed) {
        armed = 0;
        struct stat named {};
        if (lstat(pending.path, &named) == 0 && named.st_dev == pending.device && named.st_ino == pending.inode) {
            unlink(pending.path);
        } else if (stat(pending.path, &named) == 0 && named.st_dev == pending.device &&
                   named.st_ino == pending.inode) {
            // Reached through a symbolic link: the link is the user's, the emptied file stays empty.
            const int emptied = ftruncate(pending.fd, 0);
            (void)emptied;  // nothing more can be done from here
        }
    }
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(signal_number, &default_action, nullptr);
    raise(signal_number);  // delivered once this handler returns, with the default action
}

}  // namespace

void arm_interrupt_cleanup(const char* output_path, int output_fd, dev_t device, ino_t inode) {
    pending = PendingOutput{output_path, output_fd, device, inode};
    armed = 1;
    struct sigaction action {};
    action.sa_handler = remove_pending_output;
    sigemptyset(&action.sa_mask);
    for (const int signal_number : CLEANUP_SIGNALS) sigaddset(&action.sa_mask, signal_number);
    for (const int signal_number : CLEANUP_SIGNALS) {
        // A signal the caller chose to ignore (nohup, a shell's background job) stays ignored.
        struct sigaction previous {};
        if (sigaction(signal_number, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
        sigaction(signal_number, &action, nullptr);
    }
}

void disarm_interrupt_cleanup() { armed = 0; }

}  // namespace tovix
