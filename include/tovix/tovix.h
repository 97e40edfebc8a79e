// tovix - compress and restore data with tovix's container format, from a program.
//
// Three doors lead to the same codec and write the same bytes:
//   - open files:     encode_stream / decode_stream read one stdio stream and write another;
//   - memory buffers: encode_buffer / decode_buffer turn a whole buffer into a vector;
//   - incremental:    an Encoder or a Decoder is fed input and gives output in pieces of any size,
//                     so that data can stream through sockets or pipes without temporary files.
//
// Nothing here throws and nothing is shared between calls: every codec object owns its memory, and
// any number of them can run side by side in one process. Each run takes all its memory when it
// is set up (a decoder when the container's header has arrived, since the header sizes the model);
// a failure there is Status::out_of_memory.
//
// The decoder never hands out a byte the container does not vouch for: the bytes of a coded block
// are held back until the block is seen whole, so a damaged container yields exactly the bytes of
// the records before the damaged one, and then Status::damaged_input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

namespace tovix {

enum class Status {
    ok,
    unknown_format,    // the container's header is not one tovix writes
    damaged_input,     // the container's body ends early or holds impossible data
    read_error,        // the input stream failed (not the same as its end)
    write_error,       // a write, the final flush or the close failed
    out_of_memory,     // the memory of the model or of the run's buffers could not be had
    invalid_argument,  // a mode above 9, a null pointer, or an object used after it finished
};

// The one line a program prints for a failed run ("" for ok); a static string.
const char* status_message(Status status) noexcept;

// The version of the container format: every file's header carries it, and only files of this
// version decode.
inline constexpr std::uint8_t FORMAT_VERSION_MAJOR = 0;
inline constexpr std::uint8_t FORMAT_VERSION_MINOR = 2;

inline constexpr std::uint8_t DEFAULT_BUFFERMODE = 0;
inline constexpr std::uint8_t DEFAULT_LIMITMODE = 7;

// The encoder's settings; both are stored in the container, so decoding needs none.
struct Options {
    std::uint8_t buffermode = DEFAULT_BUFFERMODE;  // 0..9: history window of 1, 2, 4, ... 256, 455 MiB
                                                   // (memory about 9 times that)
    std::uint8_t limitmode = DEFAULT_LIMITMODE;    // 0..9: match limit of 0, 1, 2, 4, ... 256 bytes
};

// Bytes taken in and given out so far: for encoding the input and the container, for decoding
// the container and the restored bytes.
struct Counts {
    std::uint64_t bytes_in = 0;
    std::uint64_t bytes_out = 0;
};

// ---------------------------------------------------------------------------------------------
// Open files. The streams are read and written through the codec's own 64 KiB buffers; the output
// is flushed but neither stream is closed. On failure the output holds what was written before it.

// Called after each 64 KiB or so of input, from inside the run; counts are those so far.
struct ProgressHook {
    void (*report)(void* context, const Counts& counts) = nullptr;
    void* context = nullptr;
};

Status encode_stream(std::FILE* input, std::FILE* output, const Options& options, Counts& counts,
                     ProgressHook progress = {}) noexcept;
Status decode_stream(std::FILE* input, std::FILE* output, Counts& counts, ProgressHook progress = {}) noexcept;

// ---------------------------------------------------------------------------------------------
// Memory buffers. The result is appended to `output`; on failure `output` holds what a stream
// would have received before it.

Status encode_buffer(const std::uint8_t* input, std::size_t size, std::vector<std::uint8_t>& output,
                     const Options& options = {}) noexcept;
Status decode_buffer(const std::uint8_t* input, std::size_t size, std::vector<std::uint8_t>& output) noexcept;

// ---------------------------------------------------------------------------------------------
// Incremental. A call takes what it can from `input` and puts what it can into `output`, moving
// each span's `position` on; either span may be of any size, one byte included. A feed returns
// once it has taken all of its input or filled its output: when it filled the output, call it
// again (with the rest of the input, or none) to collect more. At the end of the input call the
// finish function until `complete` is true. A failure is returned only once every byte given out
// before it has been collected, and then again by every later call.

struct Input {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t position = 0;  // bytes of data taken so far
};

struct Output {
    std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t position = 0;  // bytes of data filled so far
};

struct Encoder;
struct Decoder;

// Null when the memory can't be had (out_of_memory) or an option is out of range
// (invalid_argument); `status` says which.
Encoder* create_encoder(const Options& options, Status& status) noexcept;
void destroy_encoder(Encoder* encoder) noexcept;
Status encoder_feed(Encoder& encoder, Input& input, Output& output) noexcept;
// Writes the end of the container; nothing may be fed after it.
Status encoder_finish(Encoder& encoder, Output& output, bool& complete) noexcept;
Counts encoder_counts(const Encoder& encoder) noexcept;

// The decoder takes its model's memory when the header has arrived.
Decoder* create_decoder(Status& status) noexcept;
void destroy_decoder(Decoder* decoder) noexcept;
Status decoder_feed(Decoder& decoder, Input& input, Output& output) noexcept;
// Says whether the container was whole: damaged_input when it ended inside a record or before its
// last one, unknown_format when it ended inside its header.
Status decoder_finish(Decoder& decoder, Output& output, bool& complete) noexcept;
Counts decoder_counts(const Decoder& decoder) noexcept;

struct EncoderDeleter {
    void operator()(Encoder* encoder) const noexcept { destroy_encoder(encoder); }
};
struct DecoderDeleter {
    void operator()(Decoder* decoder) const noexcept { destroy_decoder(decoder); }
};
using EncoderHandle = std::unique_ptr<Encoder, EncoderDeleter>;
using DecoderHandle = std::unique_ptr<Decoder, DecoderDeleter>;

}  // namespace tovix
