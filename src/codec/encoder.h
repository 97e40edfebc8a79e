// encoder - turns input bytes into a container, as far as the output has room, and carries on
// where it stopped when given more.
//
// First-prediction hits are not coded when they happen: they are counted, and coded later either
// one by one as EV_FIRST in front of the next other event, or nine at a time as one EV_RUN9. The
// count of pending hits is the only state of the byte loop that lives outside the model, the event
// model, the bit writer and the block being assembled, so the loop can stop after any byte.
#pragma once

#include <cstdint>
#include <memory>

#include "codec/codec_model.h"
#include "coding/bit_writer.h"
#include "coding/event_model.h"
#include "io/byte_streams.h"
#include "container/container_writer.h"
#include "container/record_writer.h"
#include "tovix/tovix.h"

namespace tovix {

// One input byte closes at most one block, and the largest block record is a raw one.
inline constexpr std::size_t MAX_OUTPUT_PER_INPUT_BYTE = 1 + RAW_BLOCK_MAX;
// The tail record: its header byte, its length and the unfinished block's bytes.
inline constexpr std::size_t MAX_TAIL_OUTPUT = 3 + MAX_BLOCK_INPUT;

struct EncoderCore {
    std::unique_ptr<CodecModel> model;
    EventModel events;
    BitWriter bits;
    ByteSink sink;
    RecordWriter records{sink};
    ContainerWriter container{records, bits, events};
    std::uint32_t pending_hits = 0;
    std::uint64_t bytes_in = 0;
    // The bytes encode is given beyond those it takes are surely the input's next ones, so the
    // model may walk ahead for them: true for the stream and buffer doors, not for the
    // incremental one, whose caller may give other bytes next time.
    bool given_bytes_are_next = false;

    explicit EncoderCore(std::FILE* output = nullptr) : sink(output) {}
    EncoderCore(const EncoderCore&) = delete;
    EncoderCore& operator=(const EncoderCore&) = delete;

    // Takes the model's memory and writes the header. expected_input is the likely number of input
    // bytes, 0 if unknown.
    Status start(const Options& options, std::uint64_t expected_input);

    // Encodes bytes from `in` on, as many as the sink surely has room for the output of (none when
    // it has less room than one byte may need); `in` moves past them.
    void encode(const std::uint8_t*& in, const std::uint8_t* end);

    // Needs room for MAX_TAIL_OUTPUT bytes: writes the tail record.
    void finish();

    std::uint64_t bytes_out() const { return records.bytes_out + HEADER_SIZE; }
};

// The threads an encoder runs on for Options::threads (0: one per core, at most
// DEFAULT_MAX_THREADS).
std::uint32_t threads_for(std::uint32_t requested);

// An encoder core on the heap (it holds the event model and both block buffers), or null.
std::unique_ptr<EncoderCore> make_encoder_core(std::FILE* output = nullptr);

}  // namespace tovix
