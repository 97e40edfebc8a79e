// tovix - compress and restore data with tovix's container format, from a program.
//
// Three doors lead to the same codec and write the same bytes:
//   - open files:     encode_stream / decode_stream read one stdio stream and write another;
//   - memory buffers: encode_buffer / decode_buffer turn a whole buffer into a vector;
//   - incremental:    an Encoder or a Decoder is fed input and gives output in pieces of any size,
//                     so that data can stream through sockets or pipes without temporary files.
//
// Nothing here throws and nothing is global. Threads: any number of encoders and decoders may run
// at once in as many threads, as long as each object is used by one thread at a time.
// Each run takes all its memory when it is set up (a decoder when the container's header has
// arrived, since the header sizes the model; model_memory says how much); a failure there is
// Status::out_of_memory. A decoder given a memory limit refuses a container that asks for more
// with Status::memory_limit_exceeded before it takes any.
//
// What damage can be told apart: a container that ends early (inside a record or with no tail
// record), a coded block whose events run past its bytes, and a header tovix does not write are
// found, and end the run with Status::damaged_input or Status::unknown_format after the bytes
// restored before them. The bytes of a coded block are held back until the block is seen whole,
// so a block cut short gives out none of its bytes. A changed byte inside a block or the tail is
// found only by the integrity trailer (below): without one it restores wrong bytes with
// Status::ok, or ends in damaged_input later.
//
// Integrity trailer. An encoder whose Options::checksum is set writes, right after the tail
// record, 24 bytes:
//   offset  0  8 bytes  F3 74 76 78 73 75 6D 01 (0xF3, "tvxsum", 0x01)
//   offset  8  8 bytes  the number of restored bytes, high byte first
//   offset 16  8 bytes  the XXH64 hash (seed 0) of the restored bytes, high byte first
// Everything before it is byte for byte the container written without it, so a decoder that knows
// nothing of it restores the file and ignores it with whatever else follows the tail. Every
// decoder here checks a trailer that follows the tail, whatever its own options: a count or a hash
// that disagrees with the restored bytes ends the run with Status::checksum_mismatch once all of
// them have been given out (they are wrong somewhere, so none is to be trusted). Bytes after the
// tail that are not a whole trailer are ignored, as are bytes after a trailer. What a trailer
// cannot tell: a changed byte that says where a record ends (a record's first byte, the tail's
// length) and makes the container end early at a tail record of its own; the trailer is then
// among the ignored bytes after that tail.
//
// Ownership: what create_encoder and create_decoder return belongs to the caller, who passes it
// to destroy_encoder or destroy_decoder once (EncoderHandle and DecoderHandle do that); both
// accept null. Buffers and streams given to a call stay the caller's and are not kept after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

// Everything declared with TOVIX_API is the library's interface; a shared build exports nothing
// else.
#if defined(__GNUC__)
#define TOVIX_API __attribute__((visibility("default")))
#else
#define TOVIX_API
#endif

// The library's version, apart from the format version below: the header's and, through
// library_version(), that of the library a program runs with.
#define TOVIX_VERSION_MAJOR 0
#define TOVIX_VERSION_MINOR 2
#define TOVIX_VERSION_PATCH 0
#define TOVIX_VERSION_STRING "0.2.0"
#define TOVIX_VERSION_NUMBER (TOVIX_VERSION_MAJOR * 10000 + TOVIX_VERSION_MINOR * 100 + TOVIX_VERSION_PATCH)

namespace tovix {

enum class Status {
    ok,
    unknown_format,    // the container's header is not one tovix writes
    damaged_input,     // the container's body ends early or holds impossible data
    read_error,        // the input stream failed (not the same as its end)
    write_error,       // a write, the final flush or the close failed
    out_of_memory,     // the memory of the model or of the run's buffers could not be had
    invalid_argument,  // a mode above 9, a null pointer, or an object used after it finished
    memory_limit_exceeded,  // the container's model needs more memory than the decoder may take
    checksum_mismatch,  // the container's trailer disagrees with the restored bytes: they are wrong
                        // somewhere, so none of them is to be trusted
};

// The one line a program prints for a failed run ("" for ok, "unknown status" for a value that is
// none of the above); a static string.
TOVIX_API const char* status_message(Status status) noexcept;

// The library's version as it was built: "0.2.0", and TOVIX_VERSION_NUMBER's form of it.
TOVIX_API const char* library_version() noexcept;
TOVIX_API unsigned library_version_number() noexcept;

// The version of the container format: every file's header carries it, and only files of this
// version decode.
inline constexpr std::uint8_t FORMAT_VERSION_MAJOR = 0;
inline constexpr std::uint8_t FORMAT_VERSION_MINOR = 2;

inline constexpr std::uint8_t DEFAULT_BUFFERMODE = 0;
inline constexpr std::uint8_t DEFAULT_LIMITMODE = 7;

// The encoder's settings. The two modes are stored in the container and a decoder finds the
// trailer there, so decoding needs none of them; the thread count leaves no trace in it.
struct Options {
    std::uint8_t buffermode = DEFAULT_BUFFERMODE;  // 0..9: history window of 1, 2, 4, ... 256, 455 MiB
                                                   // (memory about 9 times that)
    std::uint8_t limitmode = DEFAULT_LIMITMODE;    // 0..9: match limit of 0, 1, 2, 4, ... 256 bytes
    // Threads the encoder runs on, 1..MAX_THREADS; 0: one per CPU the process may use (those of
    // its affinity mask, fewer under a CPU quota of its control group), at most DEFAULT_MAX_THREADS.
    // The other threads walk the model's tree ahead of the one that codes; the container is the
    // same byte for byte whatever the count. Above MAX_THREADS: invalid_argument.
    std::uint32_t threads = 1;
    // Whether to write the integrity trailer after the container (see "Integrity trailer" above):
    // the restored length and a hash of the restored bytes, which a decoder checks.
    bool checksum = false;
};

inline constexpr std::uint32_t MAX_THREADS = 256;
inline constexpr std::uint32_t DEFAULT_MAX_THREADS = 8;

// The decoder's settings.
struct DecoderOptions {
    // The most memory (model_memory's figure) the decoder may take; 0 for no limit. A container
    // whose header asks for more ends with memory_limit_exceeded before any memory is taken.
    std::uint64_t memory_limit = 0;
};

// The memory an encoder or a decoder takes at most for these modes, in bytes of address space
// (committed only as the input reaches it; see the README's Memory section); 0 for a mode above 9.
// Both modes are given, though today's figure depends on buffermode alone. It is the figure of a
// run on one thread: an encoder on more threads takes about 2.5 MiB more for the walks its other
// threads hand over, and 256 KiB of stack for each of them, which the second form counts.
TOVIX_API std::uint64_t model_memory(std::uint8_t buffermode, std::uint8_t limitmode) noexcept;
// The same for an encoder on `threads` threads, as Options::threads gives them (0: the count it
// takes for 0); 0 also for more than MAX_THREADS. A decoder runs on one thread: its figure is the
// first form's.
TOVIX_API std::uint64_t model_memory(std::uint8_t buffermode, std::uint8_t limitmode, std::uint32_t threads) noexcept;

// A container's header: its first CONTAINER_HEADER_SIZE bytes.
inline constexpr std::size_t CONTAINER_HEADER_SIZE = 5;
struct ContainerHeader {
    std::uint8_t buffermode = 0;
    std::uint8_t limitmode = 0;
    std::uint64_t memory = 0;  // model_memory of the two modes: what decoding it takes
};
// Reads the header from the first bytes of a container: ok, or unknown_format when they are not a
// header tovix writes or fewer than CONTAINER_HEADER_SIZE (as the decoder judges a container that ends
// inside its header). Reads at most CONTAINER_HEADER_SIZE bytes.
TOVIX_API Status read_container_header(const std::uint8_t* data, std::size_t size, ContainerHeader& header) noexcept;

// The largest container an input of `size` bytes can give, whatever the modes: a buffer this
// large always holds encode_buffer's output.
TOVIX_API std::size_t compress_bound(std::size_t size) noexcept;

// Bytes taken in and given out so far: for encoding the input and the container, for decoding
// the container and the restored bytes.
struct Counts {
    std::uint64_t bytes_in = 0;
    std::uint64_t bytes_out = 0;
};

// ---------------------------------------------------------------------------------------------
// Open files. The streams are read and written through the codec's own 64 KiB buffers; the output
// is flushed but neither stream is closed. On failure the output holds what was written before it.
// Nothing is written before the run has started: a decoder first accepts the header, both sides
// first take the model's memory, and a read that fails at the start of the input ends the run
// before its first output byte, so a run that fails there leaves the output stream untouched. These functions never open, empty, remove or
// rename a file by name; what becomes of a failed run's output file is the caller's to decide.

// Called after each 64 KiB or so of input, from inside the run. The counts are those of the bytes
// processed so far: for decoding, the container bytes whose records have been restored and the
// bytes restored from them; for encoding, the input bytes encoded and the container bytes made.
struct ProgressHook {
    void (*report)(void* context, const Counts& counts) = nullptr;
    void* context = nullptr;
};

TOVIX_API Status encode_stream(std::FILE* input, std::FILE* output, const Options& options, Counts& counts,
                     ProgressHook progress = {}) noexcept;
// Decoding stops at the container's end, its tail record or the trailer after it: bytes after it
// are ignored (the stream may have been read up to 64 KiB past the container, as it is read in
// pieces). After the tail it reads on for a trailer only as far as bytes are there to be read: a
// pipe, a FIFO or a socket is not waited on for more, so a restore ends as soon as its container
// has arrived (tovix writes the tail and the trailer in one write). To find where a container ends
// inside a larger stream, use a Decoder.
TOVIX_API Status decode_stream(std::FILE* input, std::FILE* output, Counts& counts, ProgressHook progress = {},
                               const DecoderOptions& options = {}) noexcept;

// ---------------------------------------------------------------------------------------------
// Memory buffers. The result is appended to `output`; on failure `output` holds what a stream
// would have received before it.

TOVIX_API Status encode_buffer(const std::uint8_t* input, std::size_t size, std::vector<std::uint8_t>& output,
                     const Options& options = {}) noexcept;
// Bytes after the container's end (its tail record, or the trailer after it) are ignored.
TOVIX_API Status decode_buffer(const std::uint8_t* input, std::size_t size, std::vector<std::uint8_t>& output,
                               const DecoderOptions& options = {}) noexcept;

// ---------------------------------------------------------------------------------------------
// Incremental. A call takes what it can from `input` and puts what it can into `output`, moving
// each span's `position` on; either span may be of any size, one byte included. A feed returns
// once it has taken all of its input or filled its output: when it filled the output, call it
// again (with the rest of the input, or none) to collect more. At the end of the input call the
// finish function until `complete` is true. A failure of the run (a decoder's damaged_input, say)
// is returned only once every byte given out before it has been collected, and then again by
// every later call. A misuse (a span with null data and a size or a position past its size, a
// feed after encoder_finish or past a decoder's tail) is invalid_argument from that call alone:
// it takes and gives nothing, and the object goes on as it was.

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
TOVIX_API Encoder* create_encoder(const Options& options, Status& status) noexcept;
TOVIX_API void destroy_encoder(Encoder* encoder) noexcept;
TOVIX_API Status encoder_feed(Encoder& encoder, Input& input, Output& output) noexcept;
// Writes the end of the container; nothing may be fed after it.
TOVIX_API Status encoder_finish(Encoder& encoder, Output& output, bool& complete) noexcept;
TOVIX_API Counts encoder_counts(const Encoder& encoder) noexcept;

// The decoder takes its model's memory when the header has arrived (and is within the options'
// memory limit).
TOVIX_API Decoder* create_decoder(const DecoderOptions& options, Status& status) noexcept;
inline Decoder* create_decoder(Status& status) noexcept { return create_decoder(DecoderOptions{}, status); }
TOVIX_API void destroy_decoder(Decoder* decoder) noexcept;
// Takes no input past the container's end: once it has ended the decoder is complete
// (decoder_complete), and `input.position` stands just past the container, so that a container can
// sit inside a larger stream. The container ends with its trailer, or, without one, at its tail
// record: the decoder then needs the byte after the tail (it is not taken) or the end of the input
// (decoder_finish) to know that no trailer follows. Bytes that begin like a trailer's magic and
// then differ are taken up to the first that differs. Then decoder_finish collects what is left; a
// feed of more input after that, once nothing waits, is invalid_argument.
TOVIX_API Status decoder_feed(Decoder& decoder, Input& input, Output& output) noexcept;
// Whether the container has ended: its tail record has been read, and its trailer, or a byte after
// the tail that does not begin one.
TOVIX_API bool decoder_complete(const Decoder& decoder) noexcept;
// Says whether the container was whole: damaged_input when it ended inside a record or before its
// last one, unknown_format when it ended inside its header, checksum_mismatch when its trailer
// disagreed (also returned by the feed that read the trailer); input that ends after the tail, or
// inside bytes that may begin a trailer, is a whole container without one.
TOVIX_API Status decoder_finish(Decoder& decoder, Output& output, bool& complete) noexcept;
TOVIX_API Counts decoder_counts(const Decoder& decoder) noexcept;

struct EncoderDeleter {
    void operator()(Encoder* encoder) const noexcept { destroy_encoder(encoder); }
};
struct DecoderDeleter {
    void operator()(Decoder* decoder) const noexcept { destroy_decoder(decoder); }
};
using EncoderHandle = std::unique_ptr<Encoder, EncoderDeleter>;
using DecoderHandle = std::unique_ptr<Decoder, DecoderDeleter>;

}  // namespace tovix
