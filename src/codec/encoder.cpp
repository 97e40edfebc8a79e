#include "codec/encoder.h"

#include <new>

#include "codec/usable_cpus.h"
#include "container/file_header.h"
#include "model/rank_table.h"

namespace tovix {

std::uint32_t threads_for(std::uint32_t requested) {
    if (requested != 0) return requested;
    const std::uint32_t cpus = usable_cpus();
    return cpus < DEFAULT_MAX_THREADS ? cpus : DEFAULT_MAX_THREADS;
}

std::unique_ptr<EncoderCore> make_encoder_core() {
    std::unique_ptr<EncoderCore> core(new (std::nothrow) EncoderCore);
    if (core && !core->allocated()) core.reset();
    return core;
}

std::uint64_t encoder_core_memory() { return sizeof(EncoderCore) + SINK_BUFFER_SIZE; }

Status EncoderCore::start(const Options& options, std::uint64_t expected_input) {
    if (options.buffermode > MAX_MODE || options.limitmode > MAX_MODE || options.threads > MAX_THREADS)
        return Status::invalid_argument;
    model_.reset(new (std::nothrow) CodecModel);
    if (!model_) return Status::out_of_memory;
#if defined(TOVIX_PLAIN_MODEL)
    const bool initialised = model_->init(options.buffermode, options.limitmode);
#else
    ModelTuning tuning;
    tuning.crew_delivers_every_walk = crew_delivers_every_walk;
    const bool initialised = model_->init(options.buffermode, options.limitmode, tuning);
#endif
    if (!initialised) return Status::out_of_memory;
    const std::uint32_t threads = threads_for(options.threads);
    use_threads(*model_, threads);
    tells_all_given_ = threads > 1;
    expect_input(*model_, expected_input);
    checksum_ = options.checksum;
    records_.write_header(options.buffermode, options.limitmode);
    return Status::ok;
}

void EncoderCore::encode(const std::uint8_t*& in, const std::uint8_t* end) {
    const std::size_t available = static_cast<std::size_t>(end - in);
    const std::size_t fitting = sink_.room() / MAX_OUTPUT_PER_INPUT_BYTE;
    const std::uint8_t* const stop = in + (available < fitting ? available : fitting);
    // The bytes after this call's stop are likely the next ones too: a crew walks ahead for them
    // (and drops that work where they turn out otherwise). On one thread the look-ahead is told
    // only this call's bytes: its walks across a call's end cost more than they save (one thread
    // took 1.02 times as long told every byte given).
    const std::uint8_t* const told_end = tells_all_given_ ? end : stop;
    CodecModel& m = *model_;
    std::uint32_t hits = pending_hits_;
    for (const std::uint8_t* next = in; next != stop; ++next) {
        const std::uint8_t byte = *next;
        const std::uint32_t rank = m.rank_of(byte);
        if (byte == m.first()) {
            if (++hits == HITS_PER_RUN_EVENT) {
                events_.encode_event(EV_RUN9, bits_);
                hits = 0;
            }
        } else {
            for (; hits > 0; --hits) events_.encode_event(EV_FIRST, bits_);
            if (byte == m.second()) {
                events_.encode_event(EV_SECOND, bits_);
            } else if (byte == m.third()) {
                events_.encode_event(EV_THIRD, bits_);
            } else if (rank >= SHORT_RANK_COUNT) {
                events_.encode_event(EV_RANK8, bits_);
                bits_.put_bits(rank, RANK8_BITS);
            } else {
                events_.encode_event(EV_RANK4, bits_);
                bits_.put_bits(rank, RANK4_BITS);
            }
        }
        container_.append_input(byte);
        container_.emit_coded_bytes();
        update_knowing_ahead(m, byte, rank, next + 1, told_end);
    }
    pending_hits_ = hits;
    if (checksum_) input_hash_.add(in, static_cast<std::size_t>(stop - in));
    bytes_in_ += static_cast<std::uint64_t>(stop - in);
    in = stop;
}

void EncoderCore::finish() {
    // Hits still pending are not coded: their bytes travel in the tail.
    container_.write_tail();
    if (checksum_) records_.write_trailer(bytes_in_, input_hash_.value());
    pending_hits_ = 0;
}

}  // namespace tovix
