#include "container/byte_streams.h"

#include <cstring>

namespace tovix {

ByteSource::ByteSource(std::FILE* input) : file(input), buffer(STREAM_BUFFER_SIZE) {}

bool ByteSource::refill() {
    if (at_end || failed) return false;
    position = 0;
    filled = std::fread(buffer.data(), 1, buffer.size(), file);
    if (filled < buffer.size()) {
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
        std::memcpy(destination + copied, buffer.data() + position, step);
        position += step;
        copied += step;
    }
    return copied;
}

ByteSink::ByteSink(std::FILE* output) : file(output), buffer(STREAM_BUFFER_SIZE) {}

void ByteSink::drain() {
    if (!failed && filled > 0 && std::fwrite(buffer.data(), 1, filled, file) != filled) failed = true;
    filled = 0;
}

void ByteSink::write(const std::uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        if (filled == buffer.size()) drain();
        const std::size_t room = buffer.size() - filled;
        const std::size_t step = room < count ? room : count;
        std::memcpy(buffer.data() + filled, bytes, step);
        filled += step;
        bytes += step;
        count -= step;
    }
}

bool ByteSink::finish() {
    drain();
    if (!failed && std::fflush(file) != 0) failed = true;
    return !failed;
}

}  // namespace tovix
