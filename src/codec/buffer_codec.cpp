// buffer_codec - the codec from one memory buffer into a vector. The vector's growth is the only
// allocation that can throw, and it is turned into out_of_memory here.
#include <new>

#include "codec/decoder.h"
#include "codec/encoder.h"
#include "tovix/tovix.h"

namespace tovix {
namespace {

void append_waiting(ByteSink& sink, std::vector<std::uint8_t>& output) {
    output.insert(output.end(), sink.buffer.get() + sink.taken, sink.buffer.get() + sink.filled);
    sink.taken = sink.filled = 0;
}

}  // namespace

Status encode_buffer(const std::uint8_t* input, std::size_t size, std::vector<std::uint8_t>& output,
                     const Options& options) noexcept {
    if (input == nullptr && size > 0) return Status::invalid_argument;
    std::unique_ptr<EncoderCore> core = make_encoder_core();
    if (!core) return Status::out_of_memory;
    const Status started = core->start(options, size);
    if (started != Status::ok) return started;
    core->given_bytes_are_next = true;
    try {
        // A container is at most one byte per raw block and the header and tail's eight larger.
        output.reserve(output.size() + size + size / RAW_BLOCK_MAX + 16);
        const std::uint8_t* in = input;
        const std::uint8_t* const end = input + size;
        while (in != end) {
            core->encode(in, end);
            append_waiting(core->sink, output);
        }
        core->finish();
        append_waiting(core->sink, output);
    } catch (const std::bad_alloc&) {
        return Status::out_of_memory;
    }
    return Status::ok;
}

Status decode_buffer(const std::uint8_t* input, std::size_t size, std::vector<std::uint8_t>& output) noexcept {
    if (input == nullptr && size > 0) return Status::invalid_argument;
    std::unique_ptr<DecoderCore> core = make_decoder_core();
    if (!core) return Status::out_of_memory;
    core->expected_input = size;
    try {
        const std::uint8_t* in = input;
        const std::uint8_t* const end = input + size;
        do {
            core->decode(in, end);
            append_waiting(core->sink, output);
        } while (core->stage != DecoderCore::Stage::failed && (in != end || core->record_waiting()));
    } catch (const std::bad_alloc&) {
        return Status::out_of_memory;
    }
    return core->finish();
}

}  // namespace tovix
