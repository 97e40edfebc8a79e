// stream_filter - compresses standard input to standard output, or restores it with -d, through
// tovix's incremental interface: no temporary file, no need to know the length in advance, so it
// works in a pipe or on a socket.
//
//   stream_filter [-b0..9] [-l0..9] < file > file.tvx
//   stream_filter -d < file.tvx > file
#include <tovix/tovix.h>

#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace {

bool write_all(const std::uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t written = write(STDOUT_FILENO, bytes, count);
        if (written < 0) return false;
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
    return true;
}

int fail(tovix::Status status) {
    std::fprintf(stderr, "%s\n", tovix::status_message(status));
    return 1;
}

// Feeds everything from standard input, writing what comes out, then finishes. Feed and Finish
// are the encoder's or the decoder's pair; Ended says whether the codec takes no more input (a
// decoder once it has read the container's tail: what follows is ignored, as the program does).
template <class Codec, class Feed, class Finish, class Ended>
int run(Codec& codec, Feed feed, Finish finish, Ended ended) {
    static std::uint8_t in_buffer[1 << 16];
    static std::uint8_t out_buffer[1 << 16];
    while (!ended(codec)) {
        const ssize_t got = read(STDIN_FILENO, in_buffer, sizeof in_buffer);
        if (got < 0) return fail(tovix::Status::read_error);
        if (got == 0) break;
        tovix::Input input{in_buffer, static_cast<std::size_t>(got)};
        // A feed returns when it has taken all its input or filled its output.
        do {
            tovix::Output output{out_buffer, sizeof out_buffer};
            const tovix::Status status = feed(codec, input, output);
            if (!write_all(out_buffer, output.position)) return fail(tovix::Status::write_error);
            if (status != tovix::Status::ok) return fail(status);
        } while (input.position < input.size && !ended(codec));
    }
    for (bool complete = false; !complete;) {
        tovix::Output output{out_buffer, sizeof out_buffer};
        const tovix::Status status = finish(codec, output, complete);
        if (!write_all(out_buffer, output.position)) return fail(tovix::Status::write_error);
        if (status != tovix::Status::ok) return fail(status);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    tovix::Options options;
    bool decoding = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "-d") == 0) {
            decoding = true;
        } else if ((arg[0] == '-' && (arg[1] == 'b' || arg[1] == 'l')) && arg[2] >= '0' && arg[2] <= '9' && !arg[3]) {
            (arg[1] == 'b' ? options.buffermode : options.limitmode) = static_cast<std::uint8_t>(arg[2] - '0');
        } else {
            std::fprintf(stderr, "usage: %s [-b0..9] [-l0..9] | -d  < input > output\n", argv[0]);
            return 1;
        }
    }

    tovix::Status status = tovix::Status::ok;
    if (decoding) {
        tovix::DecoderHandle decoder(tovix::create_decoder(status));
        if (!decoder) return fail(status);
        return run(*decoder, tovix::decoder_feed, tovix::decoder_finish, tovix::decoder_complete);
    }
    tovix::EncoderHandle encoder(tovix::create_encoder(options, status));
    if (!encoder) return fail(status);
    return run(*encoder, tovix::encoder_feed, tovix::encoder_finish, [](const tovix::Encoder&) { return false; });
}
