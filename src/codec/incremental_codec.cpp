// incremental_codec - the one driver of the codec: encoders and decoders that are fed input and
// give output in pieces. The stream and buffer doors are built on these calls.
//
// Each object's output waits in its core's sink until the caller collects it. The core is run
// only when nothing waits, so it always has room to make progress, and a failure is passed on
// only once the bytes before it have been collected.
#include <new>

#include "codec/decoder.h"
#include "codec/encoder.h"
#include "codec/incremental.h"
#include "tovix/tovix.h"

namespace tovix {

struct Encoder {
    std::unique_ptr<EncoderCore> core;
    // Set once the core's tail has been produced. From then on encoder_feed refuses further input,
    // even an empty piece, while encoder_finish may still be called to collect what waits.
    bool finished = false;
};

struct Decoder {
    std::unique_ptr<DecoderCore> core;
};

namespace {

// A position equal to the size is valid and means nothing is left. A null pointer passes only with
// size 0.
bool valid(const Input& input) { return input.position <= input.size && (input.data != nullptr || input.size == 0); }
bool valid(const Output& output) {
    return output.position <= output.size && (output.data != nullptr || output.size == 0);
}

// Moves waiting bytes into the caller's output; true when none are left waiting.
template <class Core>
bool collect(Core& core, Output& output) {
    output.position += core.take(output.data + output.position, output.size - output.position);
    return core.waiting() == 0;
}

}  // namespace

Encoder* create_encoder(const Options& options, Status& status) noexcept {
    return create_encoder_expecting(options, 0, status);
}

Encoder* create_encoder_expecting(const Options& options, std::uint64_t expected_input, Status& status) noexcept {
    std::unique_ptr<Encoder> encoder(new (std::nothrow) Encoder);
    if (encoder) encoder->core = make_encoder_core();
    if (!encoder || !encoder->core) {
        status = Status::out_of_memory;
        return nullptr;
    }
    status = encoder->core->start(options, expected_input);
    return status == Status::ok ? encoder.release() : nullptr;
}

void destroy_encoder(Encoder* encoder) noexcept { delete encoder; }

Status encoder_feed(Encoder& encoder, Input& input, Output& output) noexcept {
    if (encoder.finished || !valid(input) || !valid(output)) return Status::invalid_argument;
    EncoderCore& core = *encoder.core;
    while (collect(core, output) && input.position < input.size) {
        const std::uint8_t* in = input.data + input.position;
        core.encode(in, input.data + input.size);
        input.position = static_cast<std::size_t>(in - input.data);
    }
    return Status::ok;
}

Status encoder_finish(Encoder& encoder, Output& output, bool& complete) noexcept {
    complete = false;
    if (!valid(output)) return Status::invalid_argument;
    EncoderCore& core = *encoder.core;
    if (!collect(core, output)) return Status::ok;
    if (!encoder.finished) {
        core.finish();
        encoder.finished = true;
    }
    complete = collect(core, output);
    return Status::ok;
}

Counts encoder_counts(const Encoder& encoder) noexcept {
    return Counts{encoder.core->bytes_in(), encoder.core->bytes_out()};
}

Decoder* create_decoder(const DecoderOptions& options, Status& status) noexcept {
    std::unique_ptr<Decoder> decoder(new (std::nothrow) Decoder);
    if (decoder) decoder->core = make_decoder_core(options);
    if (!decoder || !decoder->core) {
        status = Status::out_of_memory;
        return nullptr;
    }
    status = Status::ok;
    return decoder.release();
}

void destroy_decoder(Decoder* decoder) noexcept { delete decoder; }

Status decoder_feed(Decoder& decoder, Input& input, Output& output) noexcept {
    if (!valid(input) || !valid(output)) return Status::invalid_argument;
    DecoderCore& core = *decoder.core;
    // Input given after the tail was read is not the container's: a caller that feeds on past the
    // end hears so rather than spinning on a feed that takes nothing.
    if (core.complete() && core.waiting() == 0 && input.position < input.size) return Status::invalid_argument;
    while (collect(core, output)) {
        if (core.failed()) return core.failure();
        if (core.complete() || (input.position == input.size && !core.record_waiting())) break;
        const std::uint8_t* in = input.data + input.position;
        core.decode(in, input.data + input.size);
        input.position = static_cast<std::size_t>(in - input.data);
    }
    return Status::ok;
}

bool decoder_complete(const Decoder& decoder) noexcept { return decoder.core->complete(); }

Status decoder_finish(Decoder& decoder, Output& output, bool& complete) noexcept {
    complete = false;
    if (!valid(output)) return Status::invalid_argument;
    DecoderCore& core = *decoder.core;
    Input nothing;
    const Status fed = decoder_feed(decoder, nothing, output);
    if (core.waiting() > 0) return Status::ok;
    complete = true;
    return fed != Status::ok ? fed : core.finish();
}

Counts decoder_counts(const Decoder& decoder) noexcept {
    return Counts{decoder.core->bytes_in(), decoder.core->bytes_out()};
}

void decoder_expect_container(Decoder& decoder, std::uint64_t bytes) noexcept { decoder.core->expect_container(bytes); }

bool decoder_after_tail(const Decoder& decoder) noexcept { return decoder.core->after_tail(); }

}  // namespace tovix
