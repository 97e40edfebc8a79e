// codec - the library's version, its messages, and what a caller can learn before a run: the
// memory a pair of modes needs, a container's header, the largest container of an input size.
#include "codec/codec_model.h"
#include "codec/decoder.h"
#include "codec/encoder.h"
#include "container/container_reader.h"
#include "container/file_header.h"
#include "container/trailer.h"
#include "tovix/tovix.h"

namespace tovix {

const char* library_version() noexcept { return TOVIX_VERSION_STRING; }
unsigned library_version_number() noexcept { return TOVIX_VERSION_NUMBER; }

const char* status_message(Status status) noexcept {
    switch (status) {
        case Status::ok: return "";
        case Status::unknown_format: return "unknown input file format";
        case Status::damaged_input: return "damaged input file";
        case Status::read_error: return "can't read input file";
        case Status::write_error: return "can't write output file";
        case Status::out_of_memory: return "Memory allocation failed";
        case Status::invalid_argument: return "invalid argument";
        case Status::memory_limit_exceeded: return "input file needs more memory than allowed";
        case Status::checksum_mismatch: return "damaged input file";
    }
    // A value outside the enumeration (a newer library's status, or a cast): not success.
    return "unknown status";
}

std::uint64_t model_memory(std::uint8_t buffermode, std::uint8_t limitmode) noexcept {
    if (buffermode > MAX_MODE || limitmode > MAX_MODE) return 0;
    return run_memory(buffermode);
}

std::uint64_t model_memory(std::uint8_t buffermode, std::uint8_t limitmode, std::uint32_t threads) noexcept {
    const std::uint64_t one_thread = model_memory(buffermode, limitmode);
    if (one_thread == 0 || threads > MAX_THREADS) return 0;
    return one_thread + threads_memory_of<CodecModel>(threads_for(threads));
}

Status read_container_header(const std::uint8_t* data, std::size_t size, ContainerHeader& header) noexcept {
    header = ContainerHeader{};
    if (data == nullptr && size > 0) return Status::invalid_argument;
    // The decoder's own checks, byte by byte: a header cut short fails at its first missing byte.
    for (std::uint32_t offset = 0; offset < HEADER_SIZE; ++offset) {
        if (!FileHeader::accepts(offset, offset < size ? data[offset] : -1)) return Status::unknown_format;
    }
    header.buffermode = data[3];
    header.limitmode = data[4];
    header.memory = model_memory(header.buffermode, header.limitmode);
    return Status::ok;
}

// Coded blocks never hold more bytes than they restore, and a raw block holds at least 64 input
// bytes (117 coded bytes take at least 69, at 13 bits for a byte and up to 40 bits of hits left
// over from the block before), so the blocks add at most one byte in 64; the header and the tail
// record's three bytes and the trailer come on top.
std::size_t compress_bound(std::size_t size) noexcept {
    constexpr std::size_t FIXED = HEADER_SIZE + 3 + TRAILER_SIZE;
    const std::size_t added = size / 64 + 1 + FIXED;
    return size > SIZE_MAX - added ? SIZE_MAX : size + added;
}

}  // namespace tovix
