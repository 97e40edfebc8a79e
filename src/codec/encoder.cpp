#include "codec/encoder.h"

#include <new>
#include <thread>

#include "container/file_header.h"
#include "model/rank_table.h"

namespace tovix {

std::uint32_t threads_for(std::uint32_t requested) {
    if (requested != 0) return requested;
    const unsigned cores = std::thread::hardware_concurrency();
    if (cores == 0) return 1;
    return cores < DEFAULT_MAX_THREADS ? cores : DEFAULT_MAX_THREADS;
}

std::unique_ptr<EncoderCore> make_encoder_core(std::FILE* output) {
    std::unique_ptr<EncoderCore> core(new (std::nothrow) EncoderCore(output));
    if (core && !core->sink.allocated()) core.reset();
    return core;
}

Status EncoderCore::start(const Options& options, std::uint64_t expected_input) {
    if (options.buffermode > MAX_MODE || options.limitmode > MAX_MODE || options.threads > MAX_THREADS)
        return Status::invalid_argument;
    model.reset(new (std::nothrow) CodecModel);
    if (!model || !model->init(options.buffermode, options.limitmode)) return Status::out_of_memory;
    use_threads(*model, threads_for(options.threads));
    expect_input(*model, expected_input);
    records.write_header(options.buffermode, options.limitmode);
    return Status::ok;
}

void EncoderCore::encode(const std::uint8_t*& in, const std::uint8_t* end) {
    const std::size_t available = static_cast<std::size_t>(end - in);
    const std::size_t fitting = sink.room() / MAX_OUTPUT_PER_INPUT_BYTE;
    const std::uint8_t* const stop = in + (available < fitting ? available : fitting);
    CodecModel& m = *model;
    const std::uint8_t* const known_end = given_bytes_are_next ? end : stop;
    std::uint32_t hits = pending_hits;
    for (const std::uint8_t* next = in; next != stop; ++next) {
        const std::uint8_t byte = *next;
        const std::uint32_t rank = m.rank_of(byte);
        if (byte == m.first()) {
            if (++hits == RUN_LENGTH) {
                events.encode_event(EV_RUN9, bits);
                hits = 0;
            }
        } else {
            for (; hits > 0; --hits) events.encode_event(EV_FIRST, bits);
            if (byte == m.second()) {
                events.encode_event(EV_SECOND, bits);
            } else if (byte == m.third()) {
                events.encode_event(EV_THIRD, bits);
            } else if (rank >= SHORT_RANK_COUNT) {
                events.encode_event(EV_RANK8, bits);
                bits.put_bits(rank, RANK8_BITS);
            } else {
                events.encode_event(EV_RANK4, bits);
                bits.put_bits(rank, RANK4_BITS);
            }
        }
        container.append_input(byte);
        container.emit_coded_bytes();
        update_knowing_ahead(m, byte, rank, next + 1, known_end);
    }
    pending_hits = hits;
    bytes_in += static_cast<std::uint64_t>(stop - in);
    in = stop;
}

void EncoderCore::finish() {
    // Hits still pending are not coded: their bytes travel in the tail.
    container.write_tail();
    pending_hits = 0;
}

}  // namespace tovix
