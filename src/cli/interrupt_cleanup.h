// interrupt_cleanup - an interrupted run takes its unfinished output with it and ends its
// progress line.
//
// A run stopped by SIGINT, SIGTERM or SIGHUP would leave a partial output that looks like a
// result, and a progress line that the shell's next output would continue. The handlers are in
// place before the output exists; on a signal the temporary file (if this run has made one) is
// abandoned as after any failed run (abandon_output), the progress line, if one is shown, is
// erased, and then the signal is raised again with its default action, so the caller sees the
// conventional status. Standard output, a FIFO or a device is never touched: the run did not
// create it. A signal the caller ignores (nohup, a shell's background job) stays ignored.
#pragma once

#include <csignal>

#include "output_file.h"

namespace tovix {

// Installs the handlers for a run whose output is `output` (which must stay valid until disarm):
// its temporary file is removed whenever `output.temporary_exists` says there is one.
void arm_interrupt_cleanup(OutputFile& output);

// From now on a signal also erases the progress line on `terminal` (a descriptor) while
// `drawn_length` is above 0. The length must stay valid until disarm.
void erase_progress_on_interrupt(int terminal, const volatile std::sig_atomic_t& drawn_length);

// After the output is complete, or abandoned by the run itself: a signal now only ends the process.
void disarm_interrupt_cleanup();

}  // namespace tovix
