// codec - the public face of tovix: compress or restore one file into another.
//
// Two doors lead in. encode_file / decode_file are the program's edge: they take paths, print
// the outcome (a one-line message or the run report) and return the exit status. encode_stream /
// decode_stream do the same work on already opened streams and only return a status, so that a
// caller embedding tovix (or a fuzzer) can run the codec in-process.
#pragma once

#include <cstdint>
#include <cstdio>

namespace tovix {

enum class CodecStatus {
    ok,
    cant_open_files,   // a file named to the codec could not be opened
    unknown_format,    // the container's header is not one tovix writes
    damaged_input,     // the container's body ends early or holds impossible data
    read_error,        // the input stream failed (not the same as its end)
    write_error,       // a write, the final flush or the close failed
    out_of_memory,     // the context model's memory could not be had
};

// The one line printed for a failed run ("" for ok).
const char* status_message(CodecStatus status);

// Run counters for the report. 64 bits wide so that inputs of 4 GB and more count right.
struct RunCounts {
    std::uint64_t bytes_in = 0;
    std::uint64_t bytes_out = 0;
};

// buffermode and limitmode are 0..9 (the caller validates them).
CodecStatus encode_stream(std::FILE* input, std::FILE* output, std::uint8_t buffermode,
                          std::uint8_t limitmode, RunCounts& counts);
CodecStatus decode_stream(std::FILE* input, std::FILE* output, RunCounts& counts);

// Return 0 after a successful run (the report has been printed), 1 after a failure (its
// message has been printed).
int encode_file(const char* input_path, const char* output_path, std::uint8_t buffermode,
                std::uint8_t limitmode);
int decode_file(const char* input_path, const char* output_path);

}  // namespace tovix
