// byte_streams - buffered reading and writing of a stdio stream, with failures kept apart from
// the end of the input.
//
// Bytes move through a 64 KiB buffer of each object, so the byte loops make no I/O call per byte.
// A failure is sticky: after a read error `failed` stays set and the source reports end of data;
// after a write error the sink drops everything and `finish` reports the failure.
//
// The buffers are taken without throwing: a run checks `allocated()` during its set-up and turns a
// failure into its own "out of memory" outcome.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

namespace tovix {

inline constexpr std::size_t STREAM_BUFFER_SIZE = 1 << 16;

// A buffer of STREAM_BUFFER_SIZE bytes, or null when the memory can't be had.
std::unique_ptr<std::uint8_t[]> allocate_stream_buffer(std::size_t bytes = STREAM_BUFFER_SIZE);

struct ByteSource {
    std::FILE* file = nullptr;
    std::unique_ptr<std::uint8_t[]> buffer;
    std::size_t position = 0;
    std::size_t filled = 0;
    bool at_end = false;
    bool failed = false;

    explicit ByteSource(std::FILE* input);
    bool allocated() const { return buffer != nullptr; }

    // The next byte, or -1 at the end of the input or after a read error.
    int next() {
        if (position == filled && !refill()) return -1;
        return buffer[position++];
    }

    // Reads up to `count` bytes; fewer only at the end of the input or after a read error.
    std::size_t read(std::uint8_t* destination, std::size_t count);

private:
    bool refill();
};

struct ByteSink {
    std::FILE* file = nullptr;
    std::unique_ptr<std::uint8_t[]> buffer;
    std::size_t filled = 0;
    bool failed = false;

    explicit ByteSink(std::FILE* output);
    bool allocated() const { return buffer != nullptr; }

    void put(std::uint8_t byte) {
        if (filled == STREAM_BUFFER_SIZE) drain();
        buffer[filled++] = byte;
    }

    void write(const std::uint8_t* bytes, std::size_t count);

    // Writes out what is buffered and flushes the stream; false if any write so far failed.
    bool finish();

private:
    void drain();
};

}  // namespace tovix
