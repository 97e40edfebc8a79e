#include "interrupt_cleanup.h"

#include <csignal>

namespace tovix {

namespace {

constexpr int CLEANUP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

// Set before the handlers are installed and read only by them; abandon_output is
// async-signal-safe, and so are sigaction and raise.
const OutputFile* pending = nullptr;
volatile std::sig_atomic_t armed = 0;

void remove_pending_output(int signal_number) {
    if (armed) {
        armed = 0;
        abandon_output(*pending, WrittenBytes::remove);
    }
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(signal_number, &default_action, nullptr);
    raise(signal_number);  // delivered once this handler returns, with the default action
}

}  // namespace

void arm_interrupt_cleanup(const OutputFile& output) {
    pending = &output;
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
