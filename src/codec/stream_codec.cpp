// stream_codec - the codec between two open stdio streams, built on the incremental calls: the
// input is read and the output written in large pieces, and the run stops at the first read or
// write error.
#include <sys/stat.h>

#include "codec/incremental.h"
#include "io/byte_streams.h"
#include "tovix/tovix.h"

namespace tovix {
namespace {

void report(ProgressHook progress, const Counts& counts) {
    if (progress.report != nullptr) progress.report(progress.context, counts);
}

// The size of the stream when it is a regular file, 0 when that can't be known.
std::uint64_t regular_file_size(std::FILE* stream) {
    struct stat status;
    if (fstat(fileno(stream), &status) != 0 || !S_ISREG(status.st_mode)) return 0;
    return static_cast<std::uint64_t>(status.st_size);
}

// Where the run's output is collected before it is written.
struct OutputPiece {
    std::FILE* file;
    std::unique_ptr<std::uint8_t[]> buffer = allocate_stream_buffer();

    Output room() { return Output{buffer.get(), STREAM_BUFFER_SIZE}; }
    bool write(const Output& filled) {
        return filled.position == 0 || std::fwrite(buffer.get(), 1, filled.position, file) == filled.position;
    }
};

}  // namespace

Status encode_stream(std::FILE* input, std::FILE* output, const Options& options, Counts& counts,
                     ProgressHook progress) noexcept {
    counts = Counts{};
    if (input == nullptr || output == nullptr) return Status::invalid_argument;
    ByteSource source(input);
    OutputPiece piece{output};
    if (!source.allocated() || !piece.buffer) return Status::out_of_memory;
    Status status = Status::ok;
    EncoderHandle encoder(create_encoder_expecting(options, regular_file_size(input), status));
    if (!encoder) return status;

    auto outcome = [&](Status result) {
        counts = encoder_counts(*encoder);
        if (std::fflush(output) != 0 && result == Status::ok) return Status::write_error;
        return result;
    };
    while (source.refill()) {
        Input in{source.buffer.get(), source.filled};
        do {
            Output out = piece.room();
            encoder_feed(*encoder, in, out);
            if (!piece.write(out)) return outcome(Status::write_error);
        } while (in.position < in.size);
        report(progress, encoder_counts(*encoder));
    }
    if (source.failed) return outcome(Status::read_error);
    for (bool complete = false; !complete;) {
        Output out = piece.room();
        encoder_finish(*encoder, out, complete);
        if (!piece.write(out)) return outcome(Status::write_error);
    }
    return outcome(Status::ok);
}

Status decode_stream(std::FILE* input, std::FILE* output, Counts& counts, ProgressHook progress,
                     const DecoderOptions& options) noexcept {
    counts = Counts{};
    if (input == nullptr || output == nullptr) return Status::invalid_argument;
    ByteSource source(input);
    OutputPiece piece{output};
    if (!source.allocated() || !piece.buffer) return Status::out_of_memory;
    Status status = Status::ok;
    DecoderHandle decoder(create_decoder(options, status));
    if (!decoder) return status;
    decoder_expect_container(*decoder, regular_file_size(input));

    // What was restored before a failure is kept.
    auto outcome = [&](Status result) {
        counts = decoder_counts(*decoder);
        if (std::fflush(output) != 0) return Status::write_error;
        return result;
    };
    // Once the container has ended, no more of the input is read. After the tail record a trailer
    // may follow; it is read if it has arrived with the tail or is there to be read, but a pipe is
    // not waited on for it, so that a restore ends when its container has arrived.
    while (!decoder_complete(*decoder) && !(decoder_after_tail(*decoder) && !source.ready()) && source.refill()) {
        Input in{source.buffer.get(), source.filled};
        do {
            Output out = piece.room();
            status = decoder_feed(*decoder, in, out);
            if (!piece.write(out)) return outcome(Status::write_error);
            if (status != Status::ok) return outcome(status);
        } while (in.position < in.size && !decoder_complete(*decoder));
        report(progress, decoder_counts(*decoder));
    }
    if (source.failed) return outcome(Status::read_error);
    for (bool complete = false; !complete;) {
        Output out = piece.room();
        status = decoder_finish(*decoder, out, complete);
        if (!piece.write(out)) return outcome(Status::write_error);
    }
    return outcome(status);
}

}  // namespace tovix
