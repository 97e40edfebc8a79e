// stream_codec - the codec between two open stdio streams: the input is read and the output
// written in large pieces, and the run stops at the first read or write error.
#include <sys/stat.h>

#include "codec/codec_model.h"
#include "codec/decoder.h"
#include "codec/encoder.h"
#include "tovix/tovix.h"

namespace tovix {
namespace {

void report(ProgressHook progress, std::uint64_t bytes_in, std::uint64_t bytes_out) {
    if (progress.report != nullptr) progress.report(progress.context, Counts{bytes_in, bytes_out});
}

// The size of the stream when it is a regular file, 0 when that can't be known.
std::uint64_t regular_file_size(std::FILE* stream) {
    struct stat status;
    if (fstat(fileno(stream), &status) != 0 || !S_ISREG(status.st_mode)) return 0;
    return static_cast<std::uint64_t>(status.st_size);
}

// Counts what left the sink so far: everything written into it minus what still waits.
std::uint64_t written(const ByteSink& sink, std::uint64_t bytes_out) { return bytes_out - sink.waiting(); }

}  // namespace

Status encode_stream(std::FILE* input, std::FILE* output, const Options& options, Counts& counts,
                     ProgressHook progress) noexcept {
    counts = Counts{};
    if (input == nullptr || output == nullptr) return Status::invalid_argument;
    std::unique_ptr<EncoderCore> core = make_encoder_core(output);
    ByteSource source(input);
    if (!core || !source.allocated()) return Status::out_of_memory;
    const Status started = core->start(options, regular_file_size(input));
    if (started != Status::ok) return started;
    core->given_bytes_are_next = true;

    ByteSink& sink = core->sink;
    auto finish_counts = [&] { counts = Counts{core->bytes_in, core->bytes_out()}; };
    while (source.refill()) {
        const std::uint8_t* in = source.buffer.get();
        const std::uint8_t* const end = in + source.filled;
        while (in != end) {
            if (sink.room() < MAX_OUTPUT_PER_INPUT_BYTE) sink.drain();
            if (sink.failed) {
                finish_counts();
                return Status::write_error;
            }
            core->encode(in, end);
        }
        report(progress, core->bytes_in, written(sink, core->bytes_out()));
    }
    finish_counts();
    if (source.failed) return Status::read_error;
    if (sink.room() < MAX_TAIL_OUTPUT) sink.drain();
    core->finish();
    finish_counts();
    return sink.finish() ? Status::ok : Status::write_error;
}

Status decode_stream(std::FILE* input, std::FILE* output, Counts& counts, ProgressHook progress) noexcept {
    counts = Counts{};
    if (input == nullptr || output == nullptr) return Status::invalid_argument;
    std::unique_ptr<DecoderCore> core = make_decoder_core(output);
    ByteSource source(input);
    if (!core || !source.allocated()) return Status::out_of_memory;
    core->expected_input = regular_file_size(input);

    ByteSink& sink = core->sink;
    auto outcome = [&](Status status) {
        counts = Counts{core->bytes_in(), core->bytes_out};
        // What was restored before a failure is kept.
        if (!sink.finish()) return Status::write_error;
        return status;
    };
    // Restores what has arrived; a record that waits for room gets it once the sink is drained.
    auto restore = [&](const std::uint8_t*& in, const std::uint8_t* end) {
        for (;;) {
            core->decode(in, end);
            if (core->stage == DecoderCore::Stage::failed) return false;
            if (!core->record_waiting() && in == end) return true;
            sink.drain();
            if (sink.failed) return false;
        }
    };
    while (core->stage != DecoderCore::Stage::done && source.refill()) {
        const std::uint8_t* in = source.buffer.get();
        if (!restore(in, in + source.filled)) return outcome(core->failure);
        report(progress, core->bytes_in(), written(sink, core->bytes_out));
    }
    if (source.failed) return outcome(Status::read_error);
    return outcome(core->finish());
}

}  // namespace tovix
