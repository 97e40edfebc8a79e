// decoder - restores the encoder's input from a container that arrives in pieces of any size.
//
// Every byte restored from a block is fed to the context model exactly as the encoder fed it, so
// both sides see the same predictions and rank lists; the event model sees the same events and is
// reset after every raw block, where the encoder reset it. Records are restored whole, one at a
// time, once the container reader has all of one and the sink has room for all it may restore.
// A coded block's bytes are written in place but committed only at its end-of-block marker, so a
// damaged body (a record cut short, no tail record, a coded block whose events need more bits
// than it holds) ends the run with what was restored before the damaged record; nothing is
// written that the file does not hold. The format has no checksum, so a block whose bytes were
// changed but still decode restores wrong bytes unnoticed, unless the container ends with an
// integrity trailer (container/trailer.h): every restored byte is hashed, and a trailer found
// after the tail record is checked against the count and the hash.
//
// Set-up runs in this order once the header has arrived: the header is checked, the memory limit
// is held against what its modes need, the model's memory is taken, and only then is anything
// restored.
#pragma once

#include <cstdint>
#include <memory>

#include "codec/codec_model.h"
#include "coding/bit_reader.h"
#include "coding/event_model.h"
#include "io/byte_streams.h"
#include "container/container_reader.h"
#include "container/trailer.h"
#include "tovix/tovix.h"

namespace tovix {

class DecoderCore {
public:
    explicit DecoderCore(const DecoderOptions& options) : options_(options) {}
    DecoderCore(const DecoderCore&) = delete;
    DecoderCore& operator=(const DecoderCore&) = delete;

    bool allocated() const { return sink_.allocated() && reader_.allocated(); }

    // The container's likely size (0 if unknown), so that the model can choose its page size.
    void expect_container(std::uint64_t bytes) { expected_input_ = bytes; }

    // Takes bytes from `in` on and restores every record that arrives whole, while the sink has
    // room for what the next one may restore; `in` moves past the bytes taken. After the tail
    // record only a trailer's bytes are taken.
    void decode(const std::uint8_t*& in, const std::uint8_t* end);

    // Whether a record waits for room (decode with no input restores it once there is).
    bool record_waiting() const { return record_waiting_; }
    // Whether the container has ended: its tail record has been read, and so has the trailer
    // after it, or the byte after the tail is known not to begin one.
    bool complete() const { return stage_ == Stage::done; }
    // The tail record has been read and no byte after it seen yet: the next byte, if any, tells
    // whether a trailer follows.
    bool after_tail() const { return !failed() && stage_ == Stage::trailer && trailer_.taken == 0; }
    // A failure ends the run where it stands: nothing more is taken or restored.
    bool failed() const { return failure_ != Status::ok; }
    Status failure() const { return failure_; }

    // At the end of the input, with no record waiting: the run's outcome.
    Status finish();

    // Restored bytes that wait to be collected, and their collection.
    std::size_t waiting() const { return sink_.waiting(); }
    std::size_t take(std::uint8_t* destination, std::size_t capacity) { return sink_.take(destination, capacity); }

    std::uint64_t bytes_in() const { return reader_.bytes_in + HEADER_SIZE + trailer_.taken; }
    std::uint64_t bytes_out() const { return bytes_out_; }

private:
    // trailer: the tail record has been read; bytes that may be a trailer are taken.
    enum class Stage { header, records, trailer, done };

    void fail(Status status) { failure_ = status; }
    Status start_model(const FileHeader& header);
    void restore(const Record& record);
    void expect_rest();
    Status restore_coded_block(const std::uint8_t* data, std::uint32_t length);
    void take_trailer(const std::uint8_t*& in, const std::uint8_t* end);

    DecoderOptions options_;
    ContainerReader reader_;
    ByteSink sink_;
    std::unique_ptr<CodecModel> model_;
    EventModel events_;
    BitReader bits_;
    std::uint64_t expected_input_ = 0;  // the container's likely size, 0 if unknown
    std::uint64_t bytes_out_ = 0;
    // Every byte committed to the sink, in order (bytes_out_ of them), for a trailer to be held
    // against.
    RestoredHash restored_hash_;
    TrailerReader trailer_;
    std::uint64_t next_advice_at_ = 0;  // bytes_out at which the model hears the estimate again
    // A record that has arrived whole but waits for room in the sink.
    Record waiting_record_;
    bool record_waiting_ = false;  // waiting_record_ has arrived whole and waits for room
    Stage stage_ = Stage::header;
    Status failure_ = Status::ok;  // the run's failure, ok while it goes on
};

// A decoder core on the heap (it holds the event model and the reader's 64 KiB), or null.
std::unique_ptr<DecoderCore> make_decoder_core(const DecoderOptions& options);

// The memory a run with these modes takes: the model and the larger of the two cores with their
// buffers.
std::uint64_t run_memory(std::uint8_t buffermode);

}  // namespace tovix
