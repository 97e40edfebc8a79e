// decoder - restores the encoder's input from a container.
//
// Every byte restored from a block is fed to the context model exactly as the encoder fed it, so
// both sides see the same predictions and rank lists; the event model sees the same events and is
// reset after every raw block, where the encoder reset it. A damaged body (a record cut short, no
// tail record, a coded block whose events need more bits than it holds) ends the run with what was
// restored before the damaged record; nothing is written that the file does not hold.
#include <memory>
#include <new>

#include "codec/codec.h"
#include "codec/codec_model.h"
#include "coding/bit_reader.h"
#include "coding/event_model.h"
#include "container/container_reader.h"

namespace tovix {
namespace {

// A coded block holds at most 127 data bytes; every event takes at least one bit and yields at
// most nine bytes.
constexpr std::uint32_t MAX_CODED_BLOCK_OUTPUT = 0x7F * 8 * RUN_LENGTH;

struct Decoder {
    CodecModel& model;
    EventModel events;
    BitReader bits;
    ByteSink& sink;
    std::uint64_t bytes_out = 0;
    // A coded block's bytes wait here until its end-of-block marker shows the block whole, so that
    // nothing of a damaged block reaches the output.
    std::unique_ptr<std::uint8_t[]> block_output = allocate_stream_buffer(MAX_CODED_BLOCK_OUTPUT);
    std::uint32_t block_count = 0;

    void restore(std::uint8_t byte) {
        sink.put(byte);
        bytes_out += 1;
        model.update(byte);
    }

    void restore_coded(std::uint8_t byte) {
        block_output[block_count++] = byte;
        model.update(byte);
    }

    // Decodes events up to the end-of-block marker, then writes the block's bytes; false (and
    // nothing written) if the block's data runs out first.
    bool decode_coded_block(const std::uint8_t* data, std::uint32_t length) {
        bits.reset(data, length);
        block_count = 0;
        for (;;) {
            const Event event = events.decode_event(bits);
            std::uint32_t value = 0;
            if (event == EV_RANK4) value = bits.get_bits(RANK4_BITS);
            if (event == EV_RANK8) value = bits.get_bits(RANK8_BITS);
            if (bits.overrun) return false;
            switch (event) {
                case EV_FIRST: restore_coded(static_cast<std::uint8_t>(model.first())); break;
                case EV_SECOND: restore_coded(static_cast<std::uint8_t>(model.second())); break;
                case EV_THIRD: restore_coded(static_cast<std::uint8_t>(model.third())); break;
                case EV_RANK4: restore_coded(model.symbol_at(value)); break;
                case EV_RANK8:
                    if (value == END_OF_BLOCK_VALUE) {
                        sink.write(block_output.get(), block_count);
                        bytes_out += block_count;
                        return true;
                    }
                    restore_coded(model.symbol_at(value));
                    break;
                case EV_RUN9:
                    // Each of the nine bytes is the first prediction of its own moment.
                    for (std::uint32_t i = 0; i < RUN_LENGTH; ++i)
                        restore_coded(static_cast<std::uint8_t>(model.first()));
                    break;
            }
        }
    }

    void restore_raw_block(const std::uint8_t* data, std::uint32_t length) {
        for (std::uint32_t i = 0; i < length; ++i) restore(data[i]);
        events.reset();
    }
};

CodecStatus decode_body(CodecModel& model, ContainerReader& reader, ByteSink& sink, RunCounts& counts) {
    Decoder decoder{model, EventModel{}, BitReader{}, sink};
    if (!decoder.block_output) return CodecStatus::out_of_memory;
    CodecStatus status = CodecStatus::ok;
    for (bool done = false; !done;) {
        const Record record = reader.next_record();
        switch (record.kind) {
            case RecordKind::coded_block:
                if (!decoder.decode_coded_block(record.data, record.length)) {
                    status = CodecStatus::damaged_input;
                    done = true;
                }
                break;
            case RecordKind::raw_block: decoder.restore_raw_block(record.data, record.length); break;
            case RecordKind::tail:
                // Nothing follows the tail, so its bytes need not pass through the model.
                sink.write(record.data, record.length);
                decoder.bytes_out += record.length;
                done = true;
                break;
            case RecordKind::missing_tail:
            case RecordKind::truncated:
                status = CodecStatus::damaged_input;
                done = true;
                break;
            case RecordKind::read_error:
                status = CodecStatus::read_error;
                done = true;
                break;
        }
    }
    counts.bytes_in = reader.bytes_in + HEADER_SIZE;
    counts.bytes_out = decoder.bytes_out;
    // What was restored before a damaged record is kept.
    if (!sink.finish()) return CodecStatus::write_error;
    return status;
}

CodecStatus decode_opened(std::FILE* input, std::FILE* output, RunCounts& counts) {
    ByteSource source(input);
    ContainerReader reader{source};
    if (!source.allocated() || !reader.allocated()) return CodecStatus::out_of_memory;
    FileHeader header;
    switch (reader.read_header(header)) {
        case HeaderResult::ok: break;
        case HeaderResult::unknown_format: return CodecStatus::unknown_format;
        case HeaderResult::read_error: return CodecStatus::read_error;
    }
    // The model is sized by the header, so its memory is taken only once the header is accepted.
    std::unique_ptr<CodecModel> model(new (std::nothrow) CodecModel);
    if (!model || !model->init(header.buffermode, header.limitmode)) return CodecStatus::out_of_memory;
    // A container tovix writes restores to more bytes than it holds, except for raw blocks, which
    // restore 127 of every 128, so fifteen sixteenths of its size does not overstate what the run
    // will touch (a hostile one that does costs at most the huge pages at the edge).
    expect_input(*model, regular_file_size(input) / 16 * 15);
    ByteSink sink(output);
    if (!sink.allocated()) return CodecStatus::out_of_memory;
    return decode_body(*model, reader, sink, counts);
}

}  // namespace

CodecStatus decode_stream(std::FILE* input, std::FILE* output, RunCounts& counts) {
    return decode_opened(input, output, counts);
}

}  // namespace tovix
