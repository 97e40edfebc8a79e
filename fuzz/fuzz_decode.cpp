// fuzz_decode - arbitrary bytes as a container, decoded in-process.
//
// Besides the sanitizers' checks, the outcome is held against a walk of the record structure made
// apart from the decoder, by the tests' walker (tests/container_records.h): which header is
// rejected, which body is damaged whatever its coded blocks hold, how many bytes a good file
// takes, and what the output must end with. Bytes after the tail that hold a whole trailer are held
// against the restored bytes apart from the decoder too; and every container that decodes is
// decoded again with a right trailer after it, and with a wrong one.
#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "tovix/tovix.h"
#include "container/trailer.h"
#include "container_records.h"
#include "fuzz_streams.h"

namespace {

using tovix::Status;

// What the record structure alone says about a body.
struct Layout {
    bool complete = false;      // a tail record ends it, within the file
    bool has_coded = false;     // it holds a coded block before its end or its damage
    std::size_t end = 0;        // one past the tail record (complete files)
    std::size_t tail_begin = 0;
    std::size_t tail_length = 0;
    std::vector<std::uint8_t> raw_bytes;  // the raw blocks' bytes in order (files without coded blocks)
};

Layout layout_of(const std::vector<std::uint8_t>& file) {
    const tovix_test::RecordWalk walk = tovix_test::walk_records(file);
    Layout layout;
    layout.complete = walk.complete;
    layout.end = walk.end;
    for (const tovix_test::RecordSpan& record : walk.records) {
        const auto data = file.begin() + static_cast<std::ptrdiff_t>(record.offset + record.size - record.data_length);
        switch (record.type) {
            case tovix_test::RecordType::coded: layout.has_coded = true; break;
            case tovix_test::RecordType::raw:
                layout.raw_bytes.insert(layout.raw_bytes.end(), data, data + static_cast<std::ptrdiff_t>(record.data_length));
                break;
            case tovix_test::RecordType::tail:
                layout.tail_begin = static_cast<std::size_t>(data - file.begin());
                layout.tail_length = record.data_length;
                break;
        }
    }
    return layout;
}

// What the bytes from `end` on say of the restored bytes: a whole trailer (the magic, then the
// length and the hash high byte first) that agrees or not, or none.
enum class TrailerVerdict { none, agrees, disagrees };

std::uint64_t high_byte_first(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < 8; ++i) value = value << 8 | bytes[at + i];
    return value;
}

TrailerVerdict trailer_verdict(const std::vector<std::uint8_t>& file, std::size_t end,
                               const std::vector<std::uint8_t>& restored) {
    static const std::uint8_t MAGIC[] = {0xF3, 't', 'v', 'x', 's', 'u', 'm', 0x01};
    if (file.size() < end + 24 || !std::equal(MAGIC, MAGIC + 8, file.begin() + static_cast<std::ptrdiff_t>(end)))
        return TrailerVerdict::none;
    const bool agrees = high_byte_first(file, end + 8) == restored.size() &&
                        high_byte_first(file, end + 16) == tovix::xxh64(restored.data(), restored.size());
    return agrees ? TrailerVerdict::agrees : TrailerVerdict::disagrees;
}

// The container's bytes up to `end`, then a trailer for `restored`, with `flip` applied to its
// last byte.
std::vector<std::uint8_t> with_trailer(const std::vector<std::uint8_t>& file, std::size_t end,
                                       const std::vector<std::uint8_t>& restored, std::uint8_t flip) {
    std::vector<std::uint8_t> bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(end));
    const auto trailer = tovix::trailer_bytes(restored.size(), tovix::xxh64(restored.data(), restored.size()));
    bytes.insert(bytes.end(), trailer.begin(), trailer.end());
    bytes.back() ^= flip;
    return bytes;
}

bool header_accepted(const std::vector<std::uint8_t>& file) {
    return file.size() >= 5 && file[0] == 0xEA && file[1] == 0x00 && file[2] == 0x02 && file[3] <= 9 && file[4] <= 9;
}

// Feeds `file` feed_size bytes at a time and collects collect_size bytes at a time.
std::pair<Status, std::vector<std::uint8_t>> decode_in_pieces(const std::vector<std::uint8_t>& file,
                                                              std::size_t feed_size, std::size_t collect_size) {
    Status status = Status::ok;
    tovix::DecoderHandle decoder(tovix::create_decoder(status));
    FUZZ_CHECK(decoder != nullptr);
    std::vector<std::uint8_t> restored, piece(collect_size);
    for (std::size_t at = 0; at < file.size() && status == Status::ok && !tovix::decoder_complete(*decoder);) {
        tovix::Input in{file.data() + at, std::min(feed_size, file.size() - at)};
        do {
            tovix::Output out{piece.data(), piece.size()};
            status = tovix::decoder_feed(*decoder, in, out);
            restored.insert(restored.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(out.position));
        } while (status == Status::ok && in.position < in.size && !tovix::decoder_complete(*decoder));
        at += in.position;
    }
    for (bool complete = false; status == Status::ok && !complete;) {
        tovix::Output out{piece.data(), piece.size()};
        status = tovix::decoder_finish(*decoder, out, complete);
        restored.insert(restored.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(out.position));
    }
    return {status, restored};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> file(data, data + size);
    // A header may ask for any buffermode up to 9, a model of up to 4 GB. The decoder runs the same
    // code for every mode, only over a longer window, so every valid buffermode is folded onto
    // mode 0 (a 9 MiB model) to keep each run fast under the sanitizers; values of 10 and more stay
    // as they are and must be rejected.
    if (file.size() > 3 && file[3] <= 9) file[3] = 0;

    tovix_fuzz::MemoryInput input(file);
    tovix_fuzz::MemoryOutput output;
    tovix::Counts counts;
    const Status status = tovix::decode_stream(input.file, output.file, counts);
    const std::vector<std::uint8_t> restored = output.bytes();

    // The buffer door and the incremental door, in pieces whose sizes the input chooses, end alike.
    std::vector<std::uint8_t> buffered;
    FUZZ_CHECK(tovix::decode_buffer(file.data(), file.size(), buffered) == status);
    FUZZ_CHECK(buffered == restored);
    FUZZ_CHECK(decode_in_pieces(file, 1 + size % 7, 1 + size % 61) == std::pair(status, restored));

    if (!header_accepted(file)) {
        FUZZ_CHECK(status == Status::unknown_format);
        FUZZ_CHECK(restored.empty());
        return 0;
    }
    // Memory streams neither fail to read nor to write, and mode 0 always fits.
    FUZZ_CHECK(status == Status::ok || status == Status::damaged_input || status == Status::checksum_mismatch);
    FUZZ_CHECK(restored.size() == counts.bytes_out);

    const Layout layout = layout_of(file);
    if (!layout.complete) FUZZ_CHECK(status == Status::damaged_input);
    const TrailerVerdict verdict = layout.complete ? trailer_verdict(file, layout.end, restored) : TrailerVerdict::none;
    if (layout.complete && status != Status::damaged_input)
        FUZZ_CHECK(status == (verdict == TrailerVerdict::disagrees ? Status::checksum_mismatch : Status::ok));
    if (!layout.has_coded) {
        // Only raw blocks (and perhaps a tail): the output is exactly their bytes.
        const Status complete_status = verdict == TrailerVerdict::disagrees ? Status::checksum_mismatch : Status::ok;
        FUZZ_CHECK(status == (layout.complete ? complete_status : Status::damaged_input));
        std::vector<std::uint8_t> expected = layout.raw_bytes;
        if (layout.complete)
            expected.insert(expected.end(), file.begin() + static_cast<std::ptrdiff_t>(layout.tail_begin),
                            file.begin() + static_cast<std::ptrdiff_t>(layout.end));
        FUZZ_CHECK(restored == expected);
    }
    if (status == Status::ok) {
        // Nothing after the container is read: the tail, and a trailer or bytes that begin like
        // one; the output ends with the tail's bytes.
        FUZZ_CHECK(counts.bytes_in >= layout.end && counts.bytes_in <= layout.end + tovix::TRAILER_SIZE);
        if (verdict == TrailerVerdict::agrees) FUZZ_CHECK(counts.bytes_in == layout.end + tovix::TRAILER_SIZE);
        FUZZ_CHECK(restored.size() >= layout.tail_length);
        FUZZ_CHECK(std::equal(restored.end() - static_cast<std::ptrdiff_t>(layout.tail_length), restored.end(),
                              file.begin() + static_cast<std::ptrdiff_t>(layout.tail_begin)));
        // The same container with a trailer: a right one passes, a wrong one is told, and the
        // bytes restored are the same either way.
        for (const std::uint8_t flip : {std::uint8_t{0}, std::uint8_t{1}}) {
            const std::vector<std::uint8_t> checked = with_trailer(file, layout.end, restored, flip);
            const Status expected = flip == 0 ? Status::ok : Status::checksum_mismatch;
            std::vector<std::uint8_t> again;
            FUZZ_CHECK(tovix::decode_buffer(checked.data(), checked.size(), again) == expected);
            FUZZ_CHECK(again == restored);
            FUZZ_CHECK(decode_in_pieces(checked, 1 + size % 5, 1 + size % 29) == std::pair(expected, restored));
        }
    }
    return 0;
}
