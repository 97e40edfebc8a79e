// byte_streams - buffered reading of a stdio stream, and the queue that a run's output waits in.
//
// Bytes move through a 64 KiB buffer, so the byte loops make no I/O call per byte. A refill takes
// what one read gives: on a pipe, a FIFO, a socket or a terminal that is what has arrived, so a
// caller can act on it (stop after the last record, refuse a bad header) without waiting for the
// writer to send more or to close. A short read is neither an error nor the end; only a read that
// gives nothing is the end. A read failure is sticky and kept apart from the end of the input:
// after it `failed` stays set and the source gives nothing more.
//
// A ByteSink is a queue of output bytes in memory. The codec makes sure that what a step may write
// fits (room(); debug builds assert it), and whoever drives it takes the bytes out with take(). A
// write beyond the room would be dropped rather than overflow the buffer.
//
// The buffers are taken without throwing: a run checks `allocated()` during its set-up and turns a
// failure into its own "out of memory" outcome.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

namespace tovix {

inline constexpr std::size_t STREAM_BUFFER_SIZE = 1 << 16;
// Twice the stream buffer, so that an empty sink has room for the largest record's output (a tail
// of 65,535 bytes) and still writes in large pieces.
inline constexpr std::size_t SINK_BUFFER_SIZE = 2 * STREAM_BUFFER_SIZE;

// A buffer of `bytes` bytes, or null when the memory can't be had.
std::unique_ptr<std::uint8_t[]> allocate_stream_buffer(std::size_t bytes = STREAM_BUFFER_SIZE);

struct ByteSource {
    std::FILE* file = nullptr;
    std::unique_ptr<std::uint8_t[]> buffer;
    std::size_t filled = 0;  // bytes of the buffer that the latest refill brought
    bool at_end = false;
    bool failed = false;

    explicit ByteSource(std::FILE* input);
    bool allocated() const { return buffer != nullptr; }

    // Reads the next piece of the input into the buffer: what the stream's own buffer holds, else
    // what one read of its descriptor gives (a stream without one, such as a memory stream, is
    // read with fread). False at the end or after a read error.
    bool refill();

    // Whether a refill would return without waiting for a writer: the input is a regular file or
    // a memory stream, the stream holds bytes read ahead, or the descriptor has bytes (or its end)
    // ready now.
    bool ready() const;
};

struct ByteSink {
    std::unique_ptr<std::uint8_t[]> buffer;
    std::size_t taken = 0;   // bytes at the front already handed on
    std::size_t filled = 0;  // bytes written into the buffer

    ByteSink();
    bool allocated() const { return buffer != nullptr; }

    std::size_t room() const { return SINK_BUFFER_SIZE - filled; }
    std::size_t waiting() const { return filled - taken; }

    void put(std::uint8_t byte) {
        assert(room() > 0);
        if (room() > 0) buffer[filled++] = byte;
    }

    void write(const std::uint8_t* bytes, std::size_t count) {
        assert(count <= room());
        if (count > room()) return;
        std::memcpy(buffer.get() + filled, bytes, count);
        filled += count;
    }

    // Where the next bytes go, for a writer that fills up to room() bytes in place and commits
    // them once they are sure.
    std::uint8_t* end() { return buffer.get() + filled; }
    void commit(std::size_t count) { filled += count; }

    // Copies out up to `capacity` waiting bytes; returns how many.
    std::size_t take(std::uint8_t* destination, std::size_t capacity);
};

}  // namespace tovix
