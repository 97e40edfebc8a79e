// run_files - the two files of a run, opened by the codec and closed with every failure checked.
#pragma once

#include <cstdint>
#include <cstdio>

#include "codec/codec.h"

namespace tovix {

struct RunFiles {
    std::FILE* input = nullptr;
    std::FILE* output = nullptr;

    RunFiles() = default;
    RunFiles(const RunFiles&) = delete;
    RunFiles& operator=(const RunFiles&) = delete;
    ~RunFiles();

    // Opens the input for reading, then the output for writing (created or emptied), both as raw
    // bytes. False when either cannot be opened; whichever did open is closed again.
    bool open(const char* input_path, const char* output_path);

    // Closes the input, then the output; a failed close of the output is a failed write.
    CodecStatus close();
};

// Prints the failure's line and returns the exit status 1.
int report_failure(CodecStatus status);

// Ends a run on files: closes them (a failed close of the output fails the run), then prints the
// run's failure or its report with `verb`, and returns the exit status.
int finish_run(RunFiles& files, CodecStatus status, const char* verb, const RunCounts& counts,
               std::uint64_t start_ticks);

}  // namespace tovix
