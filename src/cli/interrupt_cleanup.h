// interrupt_cleanup - an interrupted run takes its unfinished output with it.
//
// A run stopped by SIGINT, SIGTERM or SIGHUP would leave a partial output that looks like a
// result. Once the output is open, the handlers are armed with it; on a signal the output is
// abandoned as after any failed run (abandon_output: a file this run created or already emptied is
// removed while its name still leads to it, an existing one it has not written yet is left as it
// was), then the signal is raised again with its default action, so the caller sees the
// conventional status. Standard output, a FIFO or a device is never touched: the run did not
// create it.
#pragma once

#include "output_file.h"

namespace tovix {

// output must stay valid until disarm.
void arm_interrupt_cleanup(const OutputFile& output);

// After the output is complete, or abandoned by the run itself: a signal now only ends the process.
void disarm_interrupt_cleanup();

}  // namespace tovix
