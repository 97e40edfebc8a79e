// buffer_codec - the codec from one memory buffer into a vector, built on the incremental calls:
// the vector's free end is the output they fill, grown whenever it is full. Its growth is the only
// allocation that can throw, and it is turned into out_of_memory here.
#include <algorithm>
#include <cstdint>
#include <new>

#include "codec/incremental.h"
#include "tovix/tovix.h"

namespace tovix {
namespace {

// Runs `step` (given the vector's free end as its output; true when the run is over) until it is
// over, growing the vector by at least `least_room` bytes whenever it is full. The vector
// ends at the last byte filled, also when memory runs out.
template <class Step>
Status fill(std::vector<std::uint8_t>& output, std::size_t least_room, Step step) {
    std::size_t filled = output.size();
    try {
        for (bool over = false; !over;) {
            if (filled == output.size()) {
                output.resize(std::max(output.size() + output.size() / 2, filled + least_room));
            }
            Output out{output.data() + filled, output.size() - filled};
            over = step(out);
            filled += out.position;
        }
    } catch (const std::bad_alloc&) {
        output.resize(filled);
        return Status::out_of_memory;
    }
    output.resize(filled);
    return Status::ok;
}

}  // namespace

Status encode_buffer(const std::uint8_t* input, std::size_t size, std::vector<std::uint8_t>& output,
                     const Options& options) noexcept {
    if (input == nullptr && size > 0) return Status::invalid_argument;
    Status status = Status::ok;
    EncoderHandle encoder(create_encoder_expecting(options, size, status));
    if (!encoder) return status;
    Input in{input, size};
    return fill(output, compress_bound(size), [&](Output& out) {
        bool complete = false;
        if (in.position < in.size) {
            encoder_feed(*encoder, in, out);
        } else {
            encoder_finish(*encoder, out, complete);
        }
        return complete;
    });
}

Status decode_buffer(const std::uint8_t* input, std::size_t size, std::vector<std::uint8_t>& output,
                     const DecoderOptions& options) noexcept {
    if (input == nullptr && size > 0) return Status::invalid_argument;
    Status status = Status::ok;
    DecoderHandle decoder(create_decoder(options, status));
    if (!decoder) return status;
    decoder_expect_container(*decoder, size);
    Input in{input, size};
    // A container restores to about three times its size; bytes after its tail are ignored.
    const std::size_t least_room = std::max<std::size_t>(std::size_t{1} << 16, size < SIZE_MAX / 4 ? size * 3 : size);
    const Status filled = fill(output, least_room, [&](Output& out) {
        bool complete = false;
        if (in.position < in.size && !decoder_complete(*decoder)) {
            status = decoder_feed(*decoder, in, out);
            return status != Status::ok;
        }
        status = decoder_finish(*decoder, out, complete);
        return complete;
    });
    return filled != Status::ok ? filled : status;
}

}  // namespace tovix
