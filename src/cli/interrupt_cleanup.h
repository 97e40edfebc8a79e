// interrupt_cleanup - an interrupted run takes its unfinished output with it.
//
// A run stopped by SIGINT, SIGTERM or SIGHUP would leave a partial output that looks like a
// result. Once the output is open and emptied, the handlers are armed with what it is; on a signal
// the output is removed if its name still leads to the very file this run opened (a file reached
// through a symbolic link is emptied instead, and the link left alone), then the signal is raised
// again with its default action, so the caller sees the conventional status. Standard output, a
// FIFO or a device is never touched: the run did not create it.
#pragma once

#include <sys/types.h>

namespace tovix {

// output_path must stay valid until disarm (it points into argv).
void arm_interrupt_cleanup(const char* output_path, int output_fd, dev_t device, ino_t inode);

// After the output is complete and closed: a signal now only ends the process.
void disarm_interrupt_cleanup();

}  // namespace tovix
