// codec - compress or restore one stream into another.
//
// encode_stream / decode_stream work on streams the caller has opened (the command line opens each
// file exactly once) and return a status and the run's counts; they print nothing, so that the
// caller decides where messages and the report go, and a fuzzer or an embedding program can run
// the codec in-process. Every memory the run needs is taken during set-up, before anything is
// written; a failure there is out_of_memory.
#pragma once

#include <cstdint>
#include <cstdio>

namespace tovix {

enum class CodecStatus {
    ok,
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

}  // namespace tovix
