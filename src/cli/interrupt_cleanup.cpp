#include "interrupt_cleanup.h"

#include <unistd.h>

namespace tovix {

namespace {

constexpr int CLEANUP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

// Set before the handlers are installed and read only by them; abandon_output, write, sigaction
// and raise are async-signal-safe.
OutputFile* pending = nullptr;
volatile std::sig_atomic_t armed = 0;
int progress_terminal = -1;
const volatile std::sig_atomic_t* progress_length = nullptr;

// What progress_erase writes: a carriage return, blanks over the line, a carriage return.
void erase_progress() {
    if (progress_length == nullptr || progress_terminal < 0) return;
    static const char BLANKS[] = "                                                                ";
    long left = *progress_length;
    if (left <= 0) return;
    ssize_t written = write(progress_terminal, "\r", 1);
    for (; left > 0 && written >= 0; left -= static_cast<long>(sizeof BLANKS - 1)) {
        const std::size_t count = left < static_cast<long>(sizeof BLANKS - 1) ? static_cast<std::size_t>(left)
                                                                              : sizeof BLANKS - 1;
        written = write(progress_terminal, BLANKS, count);
    }
    written = write(progress_terminal, "\r", 1);
    (void)written;  // nothing more can be done from here
}

void clean_up_after_signal(int signal_number) {
    if (armed) {
        armed = 0;
        if (pending != nullptr) abandon_output(*pending, WrittenBytes::remove);
        erase_progress();
    }
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(signal_number, &default_action, nullptr);
    raise(signal_number);  // delivered once this handler returns, with the default action
}

}  // namespace

void arm_interrupt_cleanup(OutputFile& output) {
    pending = &output;
    armed = 1;
    struct sigaction action {};
    action.sa_handler = clean_up_after_signal;
    sigemptyset(&action.sa_mask);
    for (const int signal_number : CLEANUP_SIGNALS) sigaddset(&action.sa_mask, signal_number);
    for (const int signal_number : CLEANUP_SIGNALS) {
        struct sigaction previous {};
        if (sigaction(signal_number, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
        sigaction(signal_number, &action, nullptr);
    }
}

void erase_progress_on_interrupt(int terminal, const volatile std::sig_atomic_t& drawn_length) {
    progress_terminal = terminal;
    progress_length = &drawn_length;
}

void disarm_interrupt_cleanup() { armed = 0; }

}  // namespace tovix
