/*
 * Moves bytes between stdio streams and one fixed buffer per object. The source refills only when
 * its buffer is used up, and the sink drains when its buffer is full or at finish. Both record
 * errors in a flag instead of returning them at once, so callers have to look at it after the
 * loop.
 */
#include "container/byte_streams.h"

#include <cstring>
#include <new>

namespace tovix {

std::unique_ptr<std::uint8_t[]> allocate_stream_buffer(std::size_t bytes) {
    return std::unique_ptr<std::uint8_t[]>(new (std::nothrow) std::uint8_t[bytes]);
}

ByteSource::ByteSource(std::FILE* input) : file(input), buffer(allocate_stream_buffer()) {}

bool ByteSource::refill() {
    if (at_end || failed) return false;
    position = 0;
    filled = std::fread(buffer.get(), 1, STREAM_BUFFER_SIZE, file);
    // A short read means either an error or the end. On an error the bytes that did arrive are
    // discarded; at the end they are still handed out, and the next call returns false.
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

std::size_t ByteSource::read(std::uint8_t* destination, std::size_t count) {
    std::size_t copied = 0;
    while (copied < count) {
        if (position == filled && !refill()) break;
        const std::size_t available = filled - position;
        const std::size_t step = available < count - copied ? available : count - copied;
        std::memcpy(destination + copied, buffer.get() + position, step);
        position += step;
        copied += step;
    }
    return copied;
}

ByteSink::ByteSink(std::FILE* output) : file(output), buffer(allocate_stream_buffer()) {}

void ByteSink::drain() {
    if (!failed && filled > 0 && std::fwrite(buffer.get(), 1, filled, file) != filled) failed = true;
    // The buffer is emptied even after a failure, so callers have room again and their loops go
    // on.
    filled = 0;
}

void ByteSink::write(const std::uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        if (filled == STREAM_BUFFER_SIZE) drain();
        const std::size_t room = STREAM_BUFFER_SIZE - filled;
        const std::size_t step = room < count ? room : count;
        std::memcpy(buffer.get() + filled, bytes, step);
        filled += step;
        bytes += step;
        count -= step;
    }
}

bool ByteSink::finish() {
    drain();
    // The flush brings out write errors that stdio's own buffering has held back so far.
    if (!failed && std::fflush(file) != 0) failed = true;
    return !failed;
}

}  // namespace tovix
