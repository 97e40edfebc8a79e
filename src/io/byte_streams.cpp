/*
 * Refills the source's buffer piece by piece and empties the sink's queue into caller memory or
 * the stream; failures stay in flags that later calls check, so finish() also reports an earlier
 * one.
 */
#include "io/byte_streams.h"

#include <new>

namespace tovix {

std::unique_ptr<std::uint8_t[]> allocate_stream_buffer(std::size_t bytes) {
    return std::unique_ptr<std::uint8_t[]>(new (std::nothrow) std::uint8_t[bytes]);
}

ByteSource::ByteSource(std::FILE* input) : file(input), buffer(allocate_stream_buffer()) {}

bool ByteSource::refill() {
    filled = 0;
    if (at_end || failed) return false;
    filled = std::fread(buffer.get(), 1, STREAM_BUFFER_SIZE, file);
    // A short fread means the end or an error, and ferror tells which; bytes that came before an
    // error are dropped.
    if (filled < STREAM_BUFFER_SIZE) {
        if (std::ferror(file)) {
            failed = true;
            filled = 0;
        } else {
            at_end = true;
        }
    }
    return filled > 0;
}

ByteSink::ByteSink(std::FILE* output) : file(output), buffer(allocate_stream_buffer(SINK_BUFFER_SIZE)) {}

std::size_t ByteSink::take(std::uint8_t* destination, std::size_t capacity) {
    const std::size_t count = waiting() < capacity ? waiting() : capacity;
    if (count > 0) std::memcpy(destination, buffer.get() + taken, count);
    taken += count;
    // Room comes back only once the queue is empty: taking 10 of 30 bytes leaves filled at 30.
    if (taken == filled) taken = filled = 0;
    return count;
}

void ByteSink::drain() {
    const std::size_t count = waiting();
    if (file == nullptr) {
        if (count > 0) failed = true;
    } else if (!failed && count > 0 && std::fwrite(buffer.get() + taken, 1, count, file) != count) {
        failed = true;
    }
    taken = filled = 0;
}

bool ByteSink::finish() {
    drain();
    if (!failed && file != nullptr && std::fflush(file) != 0) failed = true;
    return !failed;
}

}  // namespace tovix
