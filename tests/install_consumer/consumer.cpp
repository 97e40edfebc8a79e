// Compresses a few kilobytes through the installed library and restores them; exit status 0 when
// the bytes come back unchanged.
#include <cstdio>
#include <cstring>
#include <string>

#include "codec/codec.h"

// Three temporary files form a chain in which each stage reads what the one before it wrote, and a
// failed open, encode or decode ends the run at once with status 1.
int main() {
    std::string text;
    for (int line = 0; line < 2000; ++line) text += "line " + std::to_string(line % 17) + " of a small test text\n";

    std::FILE* original = std::tmpfile();
    std::FILE* packed = std::tmpfile();
    std::FILE* restored = std::tmpfile();
    if (original == nullptr || packed == nullptr || restored == nullptr) return 1;
    std::fwrite(text.data(), 1, text.size(), original);
    // The write left the position at the end, and C requires a repositioning between writing and
    // reading one stream.
    std::rewind(original);

    tovix::RunCounts counts;
    if (tovix::encode_stream(original, packed, 0, 7, counts) != tovix::CodecStatus::ok) return 1;
    // Printed before decoding, because decode_stream is handed the same counts object.
    std::printf("%llu bytes compressed to %llu\n", static_cast<unsigned long long>(counts.bytes_in),
                static_cast<unsigned long long>(counts.bytes_out));
    std::rewind(packed);
    const tovix::CodecStatus status = tovix::decode_stream(packed, restored, counts);
    if (status != tovix::CodecStatus::ok) {
        std::printf("%s\n", tovix::status_message(status));
        return 1;
    }

    // One byte of spare room makes overlong output visible: fread then returns text.size() + 1 and
    // the length test fails, where an exact buffer would accept a matching prefix.
    std::string back(text.size() + 1, '\0');
    std::rewind(restored);
    const std::size_t got = std::fread(back.data(), 1, back.size(), restored);
    return got == text.size() && std::memcmp(back.data(), text.data(), got) == 0 ? 0 : 1;
}
