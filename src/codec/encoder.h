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
#include "container/trailer.h"
#include "tovix/tovix.h"

namespace tovix {

// One input byte closes at most one block, and the largest block record is a raw one.
inline constexpr std::size_t MAX_OUTPUT_PER_INPUT_BYTE = 1 + RAW_BLOCK_MAX;
// The end of the container: the tail record (its header byte, its length and the unfinished
// block's bytes) and the trailer.
inline constexpr std::size_t MAX_END_OUTPUT = 3 + MAX_BLOCK_INPUT + TRAILER_SIZE;

class EncoderCore {
public:
    EncoderCore() = default;
    EncoderCore(const EncoderCore&) = delete;
    EncoderCore& operator=(const EncoderCore&) = delete;

    bool allocated() const { return sink_.allocated(); }
    // For tests, set before start: the model's crew delivers every walk it can take (see
    // ModelTuning::crew_delivers_every_walk).
    bool crew_delivers_every_walk = false;
    // For tests, after start.
    const CodecModel& model() const { return *model_; }

    // Takes the model's memory, then writes the header. expected_input is the likely number of
    // input bytes, 0 if unknown.
    Status start(const Options& options, std::uint64_t expected_input);

    // Encodes bytes from `in` on, as many as the sink surely has room for the output of (none when
    // it has less room than one byte may need); `in` moves past them.
    void encode(const std::uint8_t*& in, const std::uint8_t* end);

    // Needs room for MAX_END_OUTPUT bytes: writes the tail record, and the trailer if asked for.
    void finish();

    // Container bytes that wait to be collected, and their collection.
    std::size_t waiting() const { return sink_.waiting(); }
    std::size_t take(std::uint8_t* destination, std::size_t capacity) { return sink_.take(destination, capacity); }

    std::uint64_t bytes_in() const { return bytes_in_; }
    std::uint64_t bytes_out() const { return records_.bytes_out + HEADER_SIZE; }

private:
    std::unique_ptr<CodecModel> model_;
    EventModel events_;
    BitWriter bits_;
    ByteSink sink_;
    RecordWriter records_{sink_};
    ContainerWriter container_{records_, bits_, events_};
    std::uint32_t pending_hits_ = 0;
    bool tells_all_given_ = false;  // the model is told every byte given ahead, not only this call's
    std::uint64_t bytes_in_ = 0;
    bool checksum_ = false;  // a trailer is written; input_hash_ has seen every input byte
    RestoredHash input_hash_;
};

// The threads an encoder runs on for Options::threads (0: one per CPU the process may use, at
// most DEFAULT_MAX_THREADS; see usable_cpus).
std::uint32_t threads_for(std::uint32_t requested);

// An encoder core on the heap (it holds the event model and both block buffers), or null.
std::unique_ptr<EncoderCore> make_encoder_core();

// The memory of an encoder core with its buffers, beside the model's.
std::uint64_t encoder_core_memory();

}  // namespace tovix
