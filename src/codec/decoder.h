// decoder - restores the encoder's input from a container that arrives in pieces of any size.
//
// Every byte restored from a block is fed to the context model exactly as the encoder fed it, so
// both sides see the same predictions and rank lists; the event model sees the same events and is
// reset after every raw block, where the encoder reset it. Records are restored whole, one at a
// time, once the container reader has all of one and the sink has room for all it may restore.
// A coded block's bytes are written in place but committed only at its end-of-block marker, so a
// damaged body (a record cut short, no tail record, a coded block whose events need more bits
// than it holds) ends the run with what was restored before the damaged record; nothing is
// written that the file does not hold.
#pragma once

#include <cstdint>
#include <memory>

#include "codec/codec_model.h"
#include "coding/bit_reader.h"
#include "coding/event_model.h"
#include "io/byte_streams.h"
#include "container/container_reader.h"
#include "tovix/tovix.h"

namespace tovix {

struct DecoderCore {
    ContainerReader reader;
    ByteSink sink;
    std::unique_ptr<CodecModel> model;
    EventModel events;
    BitReader bits;
    std::uint64_t expected_input = 0;  // the container's likely size, 0 if unknown
    std::uint64_t bytes_out = 0;
    std::uint64_t next_advice_at = 0;  // bytes_out at which the model hears the estimate again
    // A record that has arrived whole but waits for room in the sink.
    Record waiting_record;

    enum class Stage { header, records, done, failed };
    Stage stage = Stage::header;
    Status failure = Status::ok;

    explicit DecoderCore(std::FILE* output = nullptr) : sink(output) {}
    DecoderCore(const DecoderCore&) = delete;
    DecoderCore& operator=(const DecoderCore&) = delete;

    // Takes bytes from `in` on and restores every record that arrives whole, while the sink has
    // room for what the next one may restore; `in` moves past the bytes taken. Bytes after the
    // tail record are taken and ignored.
    void decode(const std::uint8_t*& in, const std::uint8_t* end);

    // Whether a record waits for room (decode with no input restores it once there is).
    bool record_waiting() const { return waiting_record.kind != RecordKind::incomplete; }

    // At the end of the input, with no record waiting: the run's outcome.
    Status finish();

    std::uint64_t bytes_in() const { return reader.bytes_in + HEADER_SIZE; }

private:
    void fail(Status status) {
        stage = Stage::failed;
        failure = status;
    }
    bool start_model(const FileHeader& header);
    void restore(const Record& record);
    void expect_rest();
    bool restore_coded_block(const std::uint8_t* data, std::uint32_t length);
};

// A decoder core on the heap (it holds the event model and the reader's 64 KiB), or null.
std::unique_ptr<DecoderCore> make_decoder_core(std::FILE* output = nullptr);

}  // namespace tovix
