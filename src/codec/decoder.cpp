#include "codec/decoder.h"

#include <new>

#include "codec/encoder.h"
#include "model/context_model.h"
#include "model/model_settings.h"

namespace tovix {
namespace {

// A coded block holds at most 127 data bytes; every event takes at least one bit and yields at
// most nine bytes.
static_assert(MAX_CODED_BLOCK_OUTPUT <= SINK_BUFFER_SIZE && MAX_TAIL_LENGTH <= SINK_BUFFER_SIZE,
              "an empty sink has room for any record");

std::uint32_t most_restored_by(const Record& record) {
    return record.kind == RecordKind::coded_block ? MAX_CODED_BLOCK_OUTPUT : record.length;
}

}  // namespace

std::unique_ptr<DecoderCore> make_decoder_core(const DecoderOptions& options) {
    std::unique_ptr<DecoderCore> core(new (std::nothrow) DecoderCore(options));
    if (core && !core->allocated()) core.reset();
    return core;
}

std::uint64_t run_memory(std::uint8_t buffermode) {
    const std::uint64_t decoder = sizeof(DecoderCore) + SINK_BUFFER_SIZE + MAX_TAIL_LENGTH;
    const std::uint64_t encoder = encoder_core_memory();
    return ContextModel::memory_for(window_length_for(buffermode)) + (decoder > encoder ? decoder : encoder);
}

Status DecoderCore::start_model(const FileHeader& header) {
    // The model is sized by the header, so its memory is taken only once the header is accepted
    // and found within the limit.
    if (options_.memory_limit != 0 && run_memory(header.buffermode) > options_.memory_limit)
        return Status::memory_limit_exceeded;
    model_.reset(new (std::nothrow) CodecModel);
    if (!model_ || !model_->init(header.buffermode, header.limitmode)) return Status::out_of_memory;
    expect_rest();
    return Status::ok;
}

// A container tovix writes restores to more bytes than it holds, except for raw blocks, which
// restore 127 of every 128, so what is restored plus fifteen sixteenths of what is still to come
// does not overstate what the run will touch (a hostile one that does costs at most the huge pages
// at the edge). The estimate grows as blocks restore more than they hold; it is passed on anew
// every ADVICE_STEP bytes, so that the memory ahead of the model is advised before it is touched.
void DecoderCore::expect_rest() {
    constexpr std::uint64_t ADVICE_STEP = 1u << 16;
    if (expected_input_ == 0 || bytes_out_ < next_advice_at_) return;
    next_advice_at_ = bytes_out_ + ADVICE_STEP;
    const std::uint64_t still_to_come = expected_input_ > bytes_in() ? expected_input_ - bytes_in() : 0;
    expect_input(*model_, bytes_out_ + still_to_come / 16 * 15);
}

void DecoderCore::decode(const std::uint8_t*& in, const std::uint8_t* end) {
    while (!failed()) {
        switch (stage_) {
            case Stage::header: {
                FileHeader header;
                bool needs_more = false;
                Status status = reader_.take_header(in, end, header, needs_more);
                if (status == Status::ok && needs_more) return;
                if (status == Status::ok) status = start_model(header);
                if (status != Status::ok) {
                    fail(status);
                    return;
                }
                stage_ = Stage::records;
                break;
            }
            case Stage::records:
                if (!record_waiting_) {
                    record_waiting_ = reader_.take_record(in, end, waiting_record_);
                    if (!record_waiting_) return;
                }
                if (sink_.room() < most_restored_by(waiting_record_)) return;
                record_waiting_ = false;
                restore(waiting_record_);
                expect_rest();
                break;
            case Stage::trailer: take_trailer(in, end); return;
            case Stage::done:
                // Nothing after the container is taken: it belongs to whatever follows.
                return;
        }
    }
}

void DecoderCore::restore(const Record& record) {
    switch (record.kind) {
        case RecordKind::coded_block:
            if (const Status status = restore_coded_block(record.data, record.length); status != Status::ok)
                fail(status);
            break;
        case RecordKind::raw_block: {
            std::uint8_t* out = sink_.end();
            for (std::uint32_t i = 0; i < record.length; ++i) {
                out[i] = record.data[i];
                model_->update(record.data[i]);
            }
            restored_hash_.add(out, record.length);
            sink_.commit(record.length);
            bytes_out_ += record.length;
            events_.reset();
            break;
        }
        case RecordKind::tail:
            // Nothing follows the tail, so its bytes need not pass through the model.
            sink_.write(record.data, record.length);
            restored_hash_.add(record.data, record.length);
            bytes_out_ += record.length;
            stage_ = Stage::trailer;
            break;
    }
}

// Decodes events up to the end-of-block marker into the sink's free room, then commits the block's
// bytes; damaged_input (and nothing committed) if the block's data runs out first.
Status DecoderCore::restore_coded_block(const std::uint8_t* data, std::uint32_t length) {
    CodecModel& m = *model_;
    std::uint8_t* const out = sink_.end();
    std::uint32_t count = 0;
    auto restore_byte = [&](std::uint32_t byte) {
        out[count++] = static_cast<std::uint8_t>(byte);
        m.update(static_cast<std::uint8_t>(byte));
    };
    // A byte coded by its rank: the model need not look the rank up.
    auto restore_ranked = [&](std::uint32_t rank) {
        const std::uint8_t byte = m.symbol_at(rank);
        out[count++] = byte;
        m.update(byte, rank);
    };
    bits_.reset(data, length);
    for (;;) {
        const Event event = events_.decode_event(bits_);
        std::uint32_t value = 0;
        if (event == EV_RANK4) value = bits_.get_bits(RANK4_BITS);
        if (event == EV_RANK8) value = bits_.get_bits(RANK8_BITS);
        if (bits_.overrun) return Status::damaged_input;
        switch (event) {
            case EV_FIRST: restore_byte(m.first()); break;
            case EV_SECOND: restore_byte(m.second()); break;
            case EV_THIRD: restore_byte(m.third()); break;
            case EV_RANK4: restore_ranked(value); break;
            case EV_RANK8:
                if (value == END_OF_BLOCK_VALUE) {
                    restored_hash_.add(out, count);
                    sink_.commit(count);
                    bytes_out_ += count;
                    return Status::ok;
                }
                restore_ranked(value);
                break;
            case EV_RUN9:
                // Each of the nine bytes is the first prediction of its own moment.
                for (std::uint32_t i = 0; i < HITS_PER_RUN_EVENT; ++i) restore_byte(m.first());
                break;
        }
    }
}

// Bytes after the tail that are not a whole trailer are not the container's and are ignored;
// a whole one must agree with what was restored.
void DecoderCore::take_trailer(const std::uint8_t*& in, const std::uint8_t* end) {
    switch (trailer_.take(in, end)) {
        case TrailerReader::Step::more: return;
        case TrailerReader::Step::not_a_trailer: stage_ = Stage::done; return;
        case TrailerReader::Step::whole:
            if (trailer_.restored_length() != bytes_out_ || trailer_.restored_hash() != restored_hash_.value()) {
                fail(Status::checksum_mismatch);
            } else {
                stage_ = Stage::done;
            }
            return;
    }
}

Status DecoderCore::finish() {
    if (failed()) return failure_;
    switch (stage_) {
        case Stage::header:
            // A container that ends inside its header fails the check of its first missing byte.
            fail(Status::unknown_format);
            break;
        case Stage::records: fail(Status::damaged_input); break;
        case Stage::trailer:
            // The input ended after the tail: no trailer, or the start of one cut short.
            stage_ = Stage::done;
            return Status::ok;
        case Stage::done: return Status::ok;
    }
    return failure_;
}

}  // namespace tovix
