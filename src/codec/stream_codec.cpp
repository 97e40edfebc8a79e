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

    // The one drain loop of both directions: calls step(out, done) with the room of the buffer
    // until it says it is done (with the input it was given, or with the run), writing what each
    // call gave. A status other than ok ends it after that call's bytes are written (what was
    // restored before a failure is kept); a write that fails ends it with write_error.
    template <class Step>
    Status drain(Step step) {
        for (;;) {
            Output out = room();
            bool done = false;
            const Status status = step(out, done);
            if (!write(out)) return Status::write_error;
            if (status != Status::ok || done) return status;
        }
    }
};

// The run's outcome once it has ended with `result`: a flush that fails is a write error whatever
// came before, since the output then lacks bytes the run gave it.
Status flushed(std::FILE* output, Status result) { return std::fflush(output) != 0 ? Status::write_error : result; }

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
        return flushed(output, result);
    };
    while (source.refill()) {
        Input in{source.buffer.get(), source.filled};
        const Status fed = piece.drain([&](Output& out, bool& done) {
            const Status step = encoder_feed(*encoder, in, out);
            done = in.position == in.size;
            return step;
        });
        if (fed != Status::ok) return outcome(fed);
        report(progress, encoder_counts(*encoder));
    }
    if (source.failed) return outcome(Status::read_error);
    return outcome(piece.drain([&](Output& out, bool& done) { return encoder_finish(*encoder, out, done); }));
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

    auto outcome = [&](Status result) {
        counts = decoder_counts(*decoder);
        return flushed(output, result);
    };
    // Once the container has ended, no more of the input is read. After the tail record a trailer
    // may follow; it is read if it has arrived with the tail or is there to be read, but a pipe is
    // not waited on for it, so that a restore ends when its container has arrived.
    while (!decoder_complete(*decoder) && !(decoder_after_tail(*decoder) && !source.ready()) && source.refill()) {
        Input in{source.buffer.get(), source.filled};
        const Status fed = piece.drain([&](Output& out, bool& done) {
            const Status step = decoder_feed(*decoder, in, out);
            done = in.position == in.size || decoder_complete(*decoder);
            return step;
        });
        if (fed != Status::ok) return outcome(fed);
        report(progress, decoder_counts(*decoder));
    }
    if (source.failed) return outcome(Status::read_error);
    return outcome(piece.drain([&](Output& out, bool& done) { return decoder_finish(*decoder, out, done); }));
}

}  // namespace tovix
