// restore_capped - restores a container from an untrusted source (standard input) to standard
// output, with a cap on the memory the decoder may take, as a service that restores uploads would.
//
//   restore_capped [-m MiB] < upload.tvx > restored
//
// The header is read first, so that a container asking for more than the cap is refused before
// any model memory is taken; the decoder holds the same cap, so nothing past the header changes
// that. Bytes after the container's end are left unread and reported. The format has no checksum:
// a container changed on the way may restore wrong bytes without an error, so a service that must
// know the bytes are right checks them against a checksum sent beside the container.
#include <tovix/tovix.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

namespace {

constexpr std::uint64_t DEFAULT_CAP_MIB = 64;

bool write_all(const std::uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t written = write(STDOUT_FILENO, bytes, count);
        if (written < 0) return false;
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
    return true;
}

int fail(const char* message) {
    std::fprintf(stderr, "restore_capped: %s\n", message);
    return 1;
}

std::size_t read_some(std::uint8_t* buffer, std::size_t capacity) {
    const ssize_t got = read(STDIN_FILENO, buffer, capacity);
    return got > 0 ? static_cast<std::size_t>(got) : 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::uint64_t cap_mib = DEFAULT_CAP_MIB;
    if (argc == 3 && std::strcmp(argv[1], "-m") == 0) {
        char* end = nullptr;
        cap_mib = std::strtoull(argv[2], &end, 10);
        if (end == argv[2] || *end != '\0' || cap_mib == 0) return fail("the cap is a number of MiB, at least 1");
    } else if (argc != 1) {
        std::fprintf(stderr, "usage: %s [-m MiB] < container > restored\n", argv[0]);
        return 1;
    }
    const std::uint64_t cap = cap_mib << 20;

    static std::uint8_t in_buffer[1 << 16];
    static std::uint8_t out_buffer[1 << 16];
    // The header first: the first five bytes, however the input arrives.
    std::size_t filled = 0;
    while (filled < tovix::CONTAINER_HEADER_SIZE) {
        const std::size_t got = read_some(in_buffer + filled, sizeof in_buffer - filled);
        if (got == 0) break;
        filled += got;
    }
    tovix::ContainerHeader header;
    if (tovix::read_container_header(in_buffer, filled, header) != tovix::Status::ok) {
        return fail(tovix::status_message(tovix::Status::unknown_format));
    }
    std::fprintf(stderr, "restore_capped: -b%u -l%u, %" PRIu64 " MiB of memory (cap %" PRIu64 " MiB)\n",
                 unsigned{header.buffermode}, unsigned{header.limitmode}, (header.memory + (1u << 20) - 1) >> 20, cap_mib);
    if (header.memory > cap) return fail(tovix::status_message(tovix::Status::memory_limit_exceeded));

    tovix::Status status = tovix::Status::ok;
    tovix::DecoderHandle decoder(tovix::create_decoder(tovix::DecoderOptions{cap}, status));
    if (!decoder) return fail(tovix::status_message(status));
    std::uint64_t trailing = 0;
    for (;;) {
        tovix::Input input{in_buffer, filled};
        do {
            tovix::Output output{out_buffer, sizeof out_buffer};
            status = tovix::decoder_feed(*decoder, input, output);
            if (!write_all(out_buffer, output.position)) return fail(tovix::status_message(tovix::Status::write_error));
            if (status != tovix::Status::ok) return fail(tovix::status_message(status));
        } while (input.position < input.size && !tovix::decoder_complete(*decoder));
        if (tovix::decoder_complete(*decoder)) {
            trailing = input.size - input.position;
            break;
        }
        filled = read_some(in_buffer, sizeof in_buffer);
        if (filled == 0) break;
    }
    for (bool complete = false; !complete;) {
        tovix::Output output{out_buffer, sizeof out_buffer};
        status = tovix::decoder_finish(*decoder, output, complete);
        if (!write_all(out_buffer, output.position)) return fail(tovix::status_message(tovix::Status::write_error));
    }
    if (status != tovix::Status::ok) return fail(tovix::status_message(status));
    // What follows the container is not part of it: counted as far as it was read, never restored.
    if (trailing > 0) std::fprintf(stderr, "restore_capped: bytes after the container's end left unread\n");
    return 0;
}
