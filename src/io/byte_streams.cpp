#include "io/byte_streams.h"

#include <cerrno>
#include <cstdint>
#include <new>

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovix {

std::unique_ptr<std::uint8_t[]> allocate_stream_buffer(std::size_t bytes) {
    return std::unique_ptr<std::uint8_t[]>(new (std::nothrow) std::uint8_t[bytes]);
}

ByteSource::ByteSource(std::FILE* input) : file(input), buffer(allocate_stream_buffer()) {}

namespace {

// How many bytes the stream holds in its own buffer, read ahead of the descriptor; SIZE_MAX when
// that can't be told, so that the caller reads through the stream.
std::size_t bytes_buffered_in(std::FILE* stream) {
#if defined(__GLIBC__)
    if (stream->_IO_write_ptr > stream->_IO_write_base) return 0;  // writing: nothing read ahead
    // Bytes pushed back with ungetc beyond the buffer live in a second area: read through the
    // stream then.
    if (stream->_IO_save_base != nullptr) return SIZE_MAX;
    return static_cast<std::size_t>(stream->_IO_read_end - stream->_IO_read_ptr);
#else
    (void)stream;
    return SIZE_MAX;
#endif
}

}  // namespace

bool ByteSource::refill() {
    filled = 0;
    if (at_end || failed) return false;
    const int descriptor = fileno(file);
    const std::size_t ahead = descriptor < 0 ? SIZE_MAX : bytes_buffered_in(file);
    if (ahead == 0) {
        ssize_t count;
        do {
            count = ::read(descriptor, buffer.get(), STREAM_BUFFER_SIZE);
        } while (count < 0 && errno == EINTR);
        if (count < 0) {
            failed = true;
        } else if (count == 0) {
            at_end = true;
        } else {
            filled = static_cast<std::size_t>(count);
        }
        return filled > 0;
    }
    // What the stream holds first; fread would wait for a whole buffer beyond it, so only that
    // much is asked for when it is known.
    const std::size_t wanted = ahead < STREAM_BUFFER_SIZE ? ahead : STREAM_BUFFER_SIZE;
    filled = std::fread(buffer.get(), 1, wanted, file);
    if (filled < wanted) {
        if (std::ferror(file)) {
            failed = true;
            filled = 0;
        } else {
            at_end = true;
        }
    }
    return filled > 0;
}

bool ByteSource::ready() const {
    if (at_end || failed) return true;
    const int descriptor = fileno(file);
    if (descriptor < 0 || bytes_buffered_in(file) > 0) return true;
    struct stat status {};
    if (fstat(descriptor, &status) == 0 && (S_ISREG(status.st_mode) || S_ISBLK(status.st_mode))) return true;
    pollfd waiting{descriptor, POLLIN, 0};
    int ready;
    do {
        ready = poll(&waiting, 1, 0);
    } while (ready < 0 && errno == EINTR);
    return ready != 0;
}

ByteSink::ByteSink() : buffer(allocate_stream_buffer(SINK_BUFFER_SIZE)) {}

std::size_t ByteSink::take(std::uint8_t* destination, std::size_t capacity) {
    const std::size_t count = waiting() < capacity ? waiting() : capacity;
    if (count > 0) std::memcpy(destination, buffer.get() + taken, count);
    taken += count;
    // Room comes back only once the queue is empty: taking 10 of 30 bytes leaves filled at 30.
    if (taken == filled) taken = filled = 0;
    return count;
}

}  // namespace tovix
