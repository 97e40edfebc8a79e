// encoder - turns an input stream into a container.
//
// First-prediction hits are not coded when they happen: they are counted, and coded later either
// one by one as EV_FIRST in front of the next other event, or nine at a time as one EV_RUN9.
#include <memory>
#include <new>

#include "codec/codec.h"
#include "codec/codec_model.h"
#include "coding/event_model.h"
#include "container/container_writer.h"
#include "model/rank_table.h"

namespace tovix {
namespace {

CodecStatus encode_with_model(CodecModel& model, std::FILE* input, std::FILE* output, std::uint8_t buffermode,
                              std::uint8_t limitmode, RunCounts& counts) {
    EventModel events;
    BitWriter bits;
    ByteSource source(input);
    ByteSink sink(output);
    RecordWriter records{sink};
    ContainerWriter container{records, bits, events};
    if (!source.allocated() || !sink.allocated()) return CodecStatus::out_of_memory;

    expect_input(model, regular_file_size(input));
    records.write_header(buffermode, limitmode);
    std::uint32_t pending_hits = 0;
    std::uint64_t bytes_in = 0;
    for (int next; (next = source.next()) >= 0;) {
        const auto byte = static_cast<std::uint8_t>(next);
        bytes_in += 1;
        const std::uint32_t rank = model.rank_of(byte);
        if (byte == model.first()) {
            if (++pending_hits == RUN_LENGTH) {
                events.encode_event(EV_RUN9, bits);
                pending_hits = 0;
            }
        } else {
            for (; pending_hits > 0; --pending_hits) events.encode_event(EV_FIRST, bits);
            if (byte == model.second()) {
                events.encode_event(EV_SECOND, bits);
            } else if (byte == model.third()) {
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
        model.update(byte, rank);
    }
    counts.bytes_in = bytes_in;
    if (source.failed) return CodecStatus::read_error;

    container.write_tail();
    if (!sink.finish()) return CodecStatus::write_error;
    counts.bytes_out = records.bytes_out + HEADER_SIZE;
    return CodecStatus::ok;
}

}  // namespace

CodecStatus encode_stream(std::FILE* input, std::FILE* output, std::uint8_t buffermode, std::uint8_t limitmode,
                          RunCounts& counts) {
    std::unique_ptr<CodecModel> model(new (std::nothrow) CodecModel);
    if (!model || !model->init(buffermode, limitmode)) return CodecStatus::out_of_memory;
    return encode_with_model(*model, input, output, buffermode, limitmode, counts);
}

}  // namespace tovix
