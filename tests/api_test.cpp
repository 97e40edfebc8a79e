// Tests of the library's three doors (open streams, memory buffers, incremental objects): the
// same containers and the same restored bytes through each, pieces of every awkward size, several
// objects at once, damaged containers and the failures a caller can meet.
#include "tovix/tovix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "codec/encoder.h"
#include "codec_test_support.h"
#include "container_records.h"
#include "files_and_processes.h"
#include "test_corpus.h"
#include "test_environment.h"
#include "model/context_model.h"
#include "model/model_settings.h"

namespace tovix {
namespace {

using tovix_test::Bytes;
using tovix_test::status_name;

// What one trip through a door gave. The defaulted comparison takes in the status and every byte,
// so a single EXPECT_EQ between two doors also checks what came out before a failure.
struct Result {
    Status status = Status::ok;
    Bytes output;
    bool operator==(const Result&) const = default;
};

// Prints the length and not the bytes, so that a mismatch on a large input stays readable in the
// test log.
std::ostream& operator<<(std::ostream& out, const Result& r) {
    return out << status_name(r.status) << " with " << r.output.size() << " bytes";
}

Result through_streams(const Bytes& input, bool decoding, const Options& options = {}) {
    const tovix_test::CodecRun run =
        decoding ? tovix_test::decode_bytes(input)
                 : tovix_test::encode_bytes(input, options.buffermode, options.limitmode, options.threads,
                                            options.checksum);
    return {run.status, run.output};
}

// The output is kept whatever the status, so that a damaged container's partial bytes can be
// compared too.
Result through_buffers(const Bytes& input, bool decoding, const Options& options = {}) {
    Result result;
    result.status = decoding ? decode_buffer(input.data(), input.size(), result.output)
                             : encode_buffer(input.data(), input.size(), result.output, options);
    return result;
}

// Feeds `input` in pieces of feed_size bytes and collects into pieces of collect_size bytes, then
// finishes; every piece handed back is checked to stay within its span.
Result through_pieces(const Bytes& input, bool decoding, std::size_t feed_size, std::size_t collect_size,
                      const Options& options = {}) {
    Status status = Status::ok;
    EncoderHandle encoder(decoding ? nullptr : create_encoder(options, status));
    DecoderHandle decoder(decoding ? create_decoder(status) : nullptr);
    Result result;
    if (status != Status::ok) return {status, {}};
    std::vector<std::uint8_t> piece(collect_size);
    auto feed = [&](Input& in, Output& out) {
        return decoding ? decoder_feed(*decoder, in, out) : encoder_feed(*encoder, in, out);
    };
    auto finish = [&](Output& out, bool& complete) {
        return decoding ? decoder_finish(*decoder, out, complete) : encoder_finish(*encoder, out, complete);
    };
    // The decoder takes nothing past the tail: what follows is left, as the other doors ignore it.
    auto tail_read = [&] { return decoding && decoder_complete(*decoder); };
    for (std::size_t at = 0; (at < input.size() || input.empty()) && !tail_read();) {
        Input in{input.data() + at, std::min(feed_size, input.size() - at)};
        do {
            Output out{piece.data(), piece.size()};
            status = feed(in, out);
            EXPECT_LE(out.position, out.size);
            result.output.insert(result.output.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(out.position));
            if (status != Status::ok) return {status, result.output};
            if (out.position < out.size && !tail_read()) {
                EXPECT_EQ(in.position, in.size) << "a feed stops early only when its output is full";
            }
        } while (in.position < in.size && !tail_read());
        at += in.size;
        if (input.empty()) break;
    }
    for (bool complete = false; !complete;) {
        Output out{piece.data(), piece.size()};
        status = finish(out, complete);
        result.output.insert(result.output.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(out.position));
        if (status != Status::ok) break;
    }
    result.status = status;
    return result;
}

// Bytes offered in each feed, and room given for output in each call.
struct Piecing {
    std::size_t feed;
    std::size_t collect;
};

const Piecing PIECINGS[] = {{1, 1},     {1, 1 << 16}, {1 << 16, 1},         {7, 7},
                            {7, 13},    {4093, 127},  {1 << 16, 1 << 16},   {1 << 20, 1 << 20}};

std::vector<Bytes> sample_inputs() {
    return {
        {},
        tovix_test::to_bytes("abracadabra"),
        Bytes(3000, 0),
        // A 9,988-byte container whose last record, given in one piece, waits for room in the
        // output until what came before has been handed out.
        Bytes(134360, 0),
        tovix_test::random_bytes(5000, 1),
        tovix_test::mixed_bytes(60000, 2),
        tovix_test::text_bytes(200000, 3),
        // Incompressible past what the encoder's output room takes in one go (raw blocks: 128
        // bytes out for 127 in).
        tovix_test::random_bytes(200000, 4),
    };
}

TEST(Doors, EveryDoorWritesTheSameContainerAndRestoresTheInput) {
    for (const Options options : {Options{0, 7}, Options{3, 6}, Options{0, 0}, Options{0, 7, 1, true}}) {
        for (const Bytes& input : sample_inputs()) {
            SCOPED_TRACE(testing::Message() << input.size() << " bytes, -b" << int{options.buffermode} << " -l"
                                            << int{options.limitmode} << (options.checksum ? ", with a trailer" : ""));
            const Result streamed = through_streams(input, false, options);
            ASSERT_EQ(streamed.status, Status::ok);
            EXPECT_EQ(through_buffers(input, false, options), streamed);
            EXPECT_EQ(through_buffers(streamed.output, true), (Result{Status::ok, input}));
            for (const Piecing p : PIECINGS) {
                // One byte at a time both ways only on the small inputs: it is slow, not different.
                if (p.feed * p.collect == 1 && input.size() > 5000) continue;
                SCOPED_TRACE(testing::Message() << "feed " << p.feed << ", collect " << p.collect);
                EXPECT_EQ(through_pieces(input, false, p.feed, p.collect, options), streamed);
                EXPECT_EQ(through_pieces(streamed.output, true, p.feed, p.collect), (Result{Status::ok, input}));
            }
        }
    }
}

// The program's own container of a file, and what the program restores from one.
Bytes program_output(const Bytes& input, const std::vector<std::string>& options) {
    tovix_test::ScratchDir dir;
    tovix_test::write_file(dir / "in", input);
    std::vector<std::string> args = options;
    args.insert(args.end(), {(dir / "in").string(), (dir / "out").string()});
    const tovix_test::RunResult run = tovix_test::run_tovix(args);
    EXPECT_EQ(run.status, 0) << run.out;
    return tovix_test::read_file(dir / "out");
}

TEST(Doors, CorpusSlicesAreTheSameThroughEveryDoorAsThroughTheProgram) {
    for (const char* name : {"dickens", "ooffice"}) {
        const Bytes input = tovix_test::corpus_sample(name, 1 << 18);
        ASSERT_EQ(input.size(), 1u << 18) << name << " from " << tovix_test::corpus_description() << " is missing or short";
        SCOPED_TRACE(name);
        const Bytes container = program_output(input, {"-b1", "-l6"});
        ASSERT_EQ(program_output(container, {"-d"}), input);
        const Options options{1, 6};
        EXPECT_EQ(through_streams(input, false, options), (Result{Status::ok, container}));
        EXPECT_EQ(through_buffers(input, false, options), (Result{Status::ok, container}));
        EXPECT_EQ(through_streams(container, true), (Result{Status::ok, input}));
        EXPECT_EQ(through_buffers(container, true), (Result{Status::ok, input}));
        for (const Piecing p : {Piecing{1, 1 << 16}, Piecing{1 << 16, 1}, Piecing{7, 7}, Piecing{1 << 16, 1 << 16}}) {
            SCOPED_TRACE(testing::Message() << "feed " << p.feed << ", collect " << p.collect);
            EXPECT_EQ(through_pieces(input, false, p.feed, p.collect, options), (Result{Status::ok, container}));
            EXPECT_EQ(through_pieces(container, true, p.feed, p.collect), (Result{Status::ok, input}));
        }
    }
}

// Where restored byte `restored` is stored in a container of raw blocks and a tail.
std::size_t stored_at(const Bytes& container, std::size_t restored) {
    for (const tovix_test::RecordSpan& record : tovix_test::walk_records(container).records) {
        EXPECT_NE(record.type, tovix_test::RecordType::coded);
        if (restored < record.data_length) return record.offset + record.size - record.data_length + restored;
        restored -= record.data_length;
    }
    ADD_FAILURE() << "no such byte";
    return 0;
}

// The trailer through every door: an intact one passes, one that disagrees with the restored bytes
// (a changed byte that restores wrong bytes, a changed count or hash) ends the run with
// checksum_mismatch once every byte has been given out, and bytes that are not a whole trailer
// are ignored.
TEST(Doors, ATrailerIsCheckedThroughEveryDoor) {
    const Bytes input = tovix_test::random_bytes(20000, 12);  // raw blocks: a changed byte restores changed
    const Bytes container = through_buffers(input, false, Options{0, 7, 1, true}).output;
    const std::size_t trailer = container.size() - 24;
    auto changed = [&](std::size_t offset, std::uint8_t flip) {
        Bytes bytes = container;
        bytes[offset] ^= flip;
        return bytes;
    };
    auto cut = [&](std::size_t size) { return Bytes(container.begin(), container.begin() + static_cast<std::ptrdiff_t>(size)); };
    auto then = [&](const Bytes& more) { return tovix_test::concat({container, more}); };
    Bytes wrong_input = input;
    wrong_input[10000] ^= 0x40;
    struct Row {
        const char* name;
        Bytes bytes;
        Result expected;
    };
    const Row rows[] = {
        {"intact", container, {Status::ok, input}},
        {"a byte of a raw block changed", changed(stored_at(container, 10000), 0x40),
         {Status::checksum_mismatch, wrong_input}},
        {"the count changed", changed(trailer + 15, 0x01), {Status::checksum_mismatch, input}},
        {"the hash changed", changed(trailer + 23, 0x80), {Status::checksum_mismatch, input}},
        {"the magic changed: not a trailer", changed(trailer + 3, 0x01), {Status::ok, input}},
        {"the trailer cut short", cut(container.size() - 1), {Status::ok, input}},
        {"only the magic's first byte", cut(trailer + 1), {Status::ok, input}},
        {"no trailer", cut(trailer), {Status::ok, input}},
        {"bytes after the trailer", then(tovix_test::to_bytes("more")), {Status::ok, input}},
        {"a second trailer after it", then(Bytes(container.end() - 24, container.end())), {Status::ok, input}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(through_streams(row.bytes, true), row.expected);
        EXPECT_EQ(through_buffers(row.bytes, true), row.expected);
        for (const Piecing p : {Piecing{1, 1}, Piecing{7, 13}, Piecing{1 << 16, 1 << 16}}) {
            SCOPED_TRACE(testing::Message() << "feed " << p.feed << ", collect " << p.collect);
            EXPECT_EQ(through_pieces(row.bytes, true, p.feed, p.collect), row.expected);
        }
    }
    EXPECT_STREQ(status_message(Status::checksum_mismatch), "damaged input file");
}

// A changed byte of a container with a trailer: the decoder restores the input, or fails, unless
// the byte is one that says where a record ends (a record's first byte, the tail's length) and the
// changed structure ends early with a tail record of its own: the real trailer is then among the
// bytes after that tail, which are ignored.
TEST(Doors, AChangedByteUnderATrailerRestoresWrongBytesOnlyWhereItEndsTheContainerEarly) {
    const Bytes input = tovix_test::text_bytes(12000, 13);
    const Bytes container = through_buffers(input, false, Options{0, 7, 1, true}).output;
    std::vector<bool> says_where_records_end(container.size(), false);
    for (const tovix_test::RecordSpan& record : tovix_test::walk_records(container).records) {
        for (std::size_t i = 0; i < record.size - record.data_length; ++i) says_where_records_end[record.offset + i] = true;
    }
    int mismatches = 0;
    int ended_early = 0;
    for (std::size_t offset = 5; offset < container.size(); offset += offset + 40 < container.size() ? 7 : 1) {
        for (const std::uint8_t flip : {std::uint8_t{0x01}, std::uint8_t{0x90}}) {
            Bytes bytes = container;
            bytes[offset] ^= flip;
            const tovix_test::CodecRun run = tovix_test::decode_bytes(bytes);
            if (run.status == Status::ok && run.output != input) {
                EXPECT_TRUE(says_where_records_end[offset]) << "offset " << offset << " restored wrong bytes with ok";
                EXPECT_LT(run.counts.bytes_in, container.size() - 24) << "offset " << offset;
                ++ended_early;
            }
            mismatches += run.status == Status::checksum_mismatch;
        }
    }
    EXPECT_GT(mismatches, 0);
    // How often: on this container 3 of 1,962 changes end it early; 1,230 are told by the trailer
    // (the others by the structure, or they change nothing restored).
    EXPECT_LT(ended_early, mismatches / 20);
}

TEST(Doors, GeneratedInputsMatchTheProgram) {
    for (const Bytes& input : {tovix_test::mixed_bytes(60000, 2), tovix_test::random_bytes(5000, 1)}) {
        const Bytes container = program_output(input, {});
        EXPECT_EQ(through_buffers(input, false), (Result{Status::ok, container}));
        EXPECT_EQ(through_pieces(container, true, 7, 7), (Result{Status::ok, input}));
    }
}

// More threads walk the model ahead of the one that codes: every door must write the one-thread
// container, whatever the count, through rebuilds (-b0 on 1.5 MiB) and at the modes.
TEST(Doors, EveryThreadCountWritesTheSameContainer) {
    const Bytes text = tovix_test::corpus_sample("dickens", 3 << 19);
    ASSERT_EQ(text.size(), 3u << 19) << "dickens from " << tovix_test::corpus_description();
    const Bytes mixed = tovix_test::mixed_bytes(300000, 5);
    for (const Options modes : {Options{0, 7}, Options{3, 6}}) {
        for (const Bytes* input : {&text, &mixed}) {
            const Result one = through_buffers(*input, false, modes);
            ASSERT_EQ(one.status, Status::ok);
            for (const std::uint32_t threads : {0u, 2u, 4u, 8u}) {
                SCOPED_TRACE(testing::Message() << input->size() << " bytes, -b" << int{modes.buffermode} << " -l"
                                                << int{modes.limitmode} << ", " << threads << " threads");
                const Options options{modes.buffermode, modes.limitmode, threads};
                EXPECT_EQ(through_buffers(*input, false, options), one);
                EXPECT_EQ(through_streams(*input, false, options), one);
                if (threads == 4) {
                    EXPECT_EQ(through_pieces(*input, false, 100000, 4099, options), one);
                }
            }
            EXPECT_EQ(through_buffers(one.output, true), (Result{Status::ok, *input}));
        }
    }
}

// The incremental door's caller may give other bytes, next time, in place of those the encoder did
// not take: the container is that of the bytes taken, on any number of threads, though the
// encoder walked ahead for the bytes it was shown first.
TEST(Doors, AnEncoderShownOtherBytesThanItThenTakesEncodesTheBytesTaken) {
    Bytes input = tovix_test::corpus_sample("dickens", 1 << 19);
    ASSERT_EQ(input.size(), 1u << 19) << "dickens from " << tovix_test::corpus_description();
    for (const std::uint32_t threads : {1u, 4u}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        Status status = Status::ok;
        EncoderHandle encoder(create_encoder(Options{3, 6, threads}, status));
        ASSERT_TRUE(encoder);
        Bytes taken = input;  // what the encoder takes: each byte as it was when taken
        Bytes container;
        std::uint8_t coded[4099];
        for (std::size_t at = 0; at < taken.size();) {
            Input in{taken.data() + at, std::min<std::size_t>(1 << 16, taken.size() - at)};
            Output out{coded, sizeof coded};
            ASSERT_EQ(encoder_feed(*encoder, in, out), Status::ok);
            container.insert(container.end(), coded, coded + out.position);
            at += in.position;
            // A byte shown but not taken changes before the next call.
            if (at + 300 < taken.size()) taken[at + 300] ^= 0x5A;
        }
        for (bool complete = false; !complete;) {
            Output out{coded, sizeof coded};
            ASSERT_EQ(encoder_finish(*encoder, out, complete), Status::ok);
            container.insert(container.end(), coded, coded + out.position);
        }
        EXPECT_EQ((Result{Status::ok, container}), through_buffers(taken, false, Options{3, 6}));
    }
}

// Two encoders and two decoders with different options live at once and take turns. Any state
// shared between them would show as a difference from the containers made alone at the end.
TEST(Doors, InterleavedObjectsKeepToThemselves) {
    const Bytes a = tovix_test::text_bytes(100000, 7);
    const Bytes b = tovix_test::mixed_bytes(80000, 8);
    const Options options_a{0, 7}, options_b{1, 4};
    Status status_a, status_b;
    EncoderHandle encoder_a(create_encoder(options_a, status_a));
    EncoderHandle encoder_b(create_encoder(options_b, status_b));
    DecoderHandle decoder_a(create_decoder(status_a));
    DecoderHandle decoder_b(create_decoder(status_b));
    ASSERT_TRUE(encoder_a && encoder_b && decoder_a && decoder_b);

    // Each encoder's output goes straight on to its decoder, a few bytes at a time, turn about.
    Bytes container_a, container_b, restored_a, restored_b;
    // One turn: feeds up to 1009 bytes, or asks for the finish once the input is used up, then
    // passes what was coded, at most 97 bytes, to the decoder. Returns whether this pair needs
    // another turn.
    auto step = [](Encoder& encoder, Decoder& decoder, const Bytes& input, std::size_t& at, Bytes& container,
                   Bytes& restored) {
        std::uint8_t coded[97], plain[311];
        Input in{input.data() + at, std::min<std::size_t>(1009, input.size() - at)};
        Output out{coded, sizeof coded};
        // Stays true on a feeding turn, where in.size alone keeps the pair going. Only a finish
        // can set it to false, which asks for another finishing turn.
        bool complete = true;
        if (in.size > 0) {
            EXPECT_EQ(encoder_feed(encoder, in, out), Status::ok);
        } else {
            EXPECT_EQ(encoder_finish(encoder, out, complete), Status::ok);
        }
        // The small output may stop the feed early, so only the bytes taken are counted; the rest
        // are offered again next turn. Once `at` reaches the end it stays there, so no feed ever
        // follows a finish.
        at += in.position;
        container.insert(container.end(), coded, coded + out.position);
        Input coded_in{coded, out.position};
        // Runs at least once, even when the encoder gave nothing this turn. It stops when the
        // coded bytes are taken, so the decoder may still hold restored bytes for later.
        do {
            Output plain_out{plain, sizeof plain};
            EXPECT_EQ(decoder_feed(decoder, coded_in, plain_out), Status::ok);
            restored.insert(restored.end(), plain, plain + plain_out.position);
        } while (coded_in.position < coded_in.size);
        return !complete || in.size > 0;
    };
    std::size_t at_a = 0, at_b = 0;
    // The pairs need different numbers of turns; the one that ends first is left alone while the
    // other goes on.
    for (bool more_a = true, more_b = true; more_a || more_b;) {
        if (more_a) more_a = step(*encoder_a, *decoder_a, a, at_a, container_a, restored_a);
        if (more_b) more_b = step(*encoder_b, *decoder_b, b, at_b, container_b, restored_b);
    }
    // The decoders are finished only now, after both containers are complete, and this collects
    // whatever they still held.
    for (auto [decoder, restored] : {std::pair{decoder_a.get(), &restored_a}, std::pair{decoder_b.get(), &restored_b}}) {
        std::uint8_t plain[311];
        for (bool complete = false; !complete;) {
            Output out{plain, sizeof plain};
            EXPECT_EQ(decoder_finish(*decoder, out, complete), Status::ok);
            restored->insert(restored->end(), plain, plain + out.position);
        }
    }
    EXPECT_EQ(container_a, through_buffers(a, false, options_a).output);
    EXPECT_EQ(container_b, through_buffers(b, false, options_b).output);
    EXPECT_EQ(restored_a, a);
    EXPECT_EQ(restored_b, b);
    EXPECT_EQ(encoder_counts(*encoder_a).bytes_in, a.size());
    EXPECT_EQ(encoder_counts(*encoder_a).bytes_out, container_a.size());
    EXPECT_EQ(decoder_counts(*decoder_b).bytes_in, container_b.size());
    EXPECT_EQ(decoder_counts(*decoder_b).bytes_out, b.size());
}

// Damaged containers end alike through every door: the same status after the same bytes, the
// bytes of the records before the damaged one.
TEST(Doors, DamagedContainersEndAlikeThroughEveryDoor) {
    const Bytes input = tovix_test::mixed_bytes(20000, 11);
    const Bytes container = through_buffers(input, false).output;
    std::vector<Bytes> damaged;
    // The step grows with the cut, giving 0, 1, 2, 3, 5, 7, 10, 14, 19 and so on: nearly every cut
    // in the header is tried, and few in the long body.
    for (std::size_t cut = 0; cut < container.size(); cut += 1 + cut / 3) {
        damaged.emplace_back(container.begin(), container.begin() + static_cast<std::ptrdiff_t>(cut));
        // A cut container may restore less than the input, but never a wrong byte.
        EXPECT_TRUE(tovix_test::is_prefix(through_streams(damaged.back(), true).output, input));
    }
    tovix_test::Rng rng(12);
    for (int i = 0; i < 40; ++i) {
        Bytes flipped = container;
        // The first five bytes are left alone, so the modes in the header keep their values and a
        // flip can't ask for a model of another size.
        flipped[5 + rng.below(static_cast<std::uint32_t>(container.size() - 5))] ^= static_cast<std::uint8_t>(1u << rng.below(8));
        damaged.push_back(flipped);
    }
    damaged.push_back(tovix_test::concat({{0xEA, 0x00, 0x02, 0x00, 0x07, 0x80}}));  // a coded block of no bytes
    damaged.push_back({0xEA, 0x00, 0x03});                                        // not a header tovix writes
    for (const Bytes& bytes : damaged) {
        const Result streamed = through_streams(bytes, true);
        EXPECT_EQ(through_buffers(bytes, true), streamed) << bytes.size() << " bytes";
        for (const Piecing p : {Piecing{1, 1 << 16}, Piecing{7, 13}, Piecing{1 << 20, 1}})
            EXPECT_EQ(through_pieces(bytes, true, p.feed, p.collect), streamed) << bytes.size() << " bytes";
    }
}

TEST(Doors, AFailureComesOnlyAfterTheBytesBeforeIt) {
    // A raw block, then a block cut short: its bytes come out, then the damage.
    const Bytes container{0xEA, 0x00, 0x02, 0x00, 0x07, 0x03, 'a', 'b', 'c', 0x85, 0x01};
    Status status;
    DecoderHandle decoder(create_decoder(status));
    std::uint8_t byte = 0;
    Input in{container.data(), container.size()};
    Bytes restored;
    // Room for one byte at a time: each of the three calls must return one byte of the raw block
    // and report no failure, though the input already holds the start of the cut block.
    for (int i = 0; i < 3; ++i) {
        Output out{&byte, 1};
        EXPECT_EQ(decoder_feed(*decoder, in, out), Status::ok);
        restored.insert(restored.end(), byte);
    }
    EXPECT_EQ(restored, tovix_test::to_bytes("abc"));
    Output out{&byte, 1};
    bool complete = false;
    EXPECT_EQ(decoder_feed(*decoder, in, out), Status::ok) << "the cut is seen only at the end of the input";
    EXPECT_EQ(decoder_finish(*decoder, out, complete), Status::damaged_input);
    // A failed finish is complete as well, so a caller that loops until completion still stops.
    EXPECT_TRUE(complete);
    EXPECT_EQ(out.position, 0u);
    EXPECT_EQ(decoder_feed(*decoder, in, out), Status::damaged_input) << "a failure stays";

    // A bad header is seen as soon as its byte arrives.
    DecoderHandle other(create_decoder(status));
    const std::uint8_t wrong[] = {0xEA, 0x01};
    Input wrong_in{wrong, sizeof wrong};
    EXPECT_EQ(decoder_feed(*other, wrong_in, out), Status::unknown_format);
}

// A container inside a larger stream: the decoder stops at its end (the tail record, or the
// trailer after it), says it is complete and leaves what follows in the input; the stream and
// buffer doors ignore what follows.
TEST(Doors, TheDecoderStopsAtTheContainersEndAndLeavesWhatFollows) {
    const Bytes first_input = tovix_test::text_bytes(181000, 31);
    const Bytes second_input = tovix_test::to_bytes("the second container");
    for (const bool checksum : {false, true}) {
        const Bytes first = through_buffers(first_input, false, Options{0, 7, 1, checksum}).output;
        const Bytes second = through_buffers(second_input, false, Options{2, 3, 1, checksum}).output;
        const Bytes joined = tovix_test::concat({first, second});
        for (const std::size_t feed : {std::size_t{1}, std::size_t{7}, std::size_t{1} << 16, joined.size()}) {
            SCOPED_TRACE(testing::Message() << "feed " << feed << (checksum ? ", with trailers" : ""));
            Status status;
            std::size_t at = 0;
            for (const auto& [container, expected] : {std::pair{&first, &first_input}, std::pair{&second, &second_input}}) {
                DecoderHandle decoder(create_decoder(status));
                Bytes restored;
                std::uint8_t piece[4096];
                const std::size_t start = at;
                while (!decoder_complete(*decoder) && at < joined.size()) {
                    Input in{joined.data() + at, std::min(feed, joined.size() - at)};
                    do {
                        Output out{piece, sizeof piece};
                        ASSERT_EQ(decoder_feed(*decoder, in, out), Status::ok);
                        restored.insert(restored.end(), piece, piece + out.position);
                    } while (in.position < in.size && !decoder_complete(*decoder));
                    at += in.position;
                }
                // A trailer ends its container; without one, the byte after the tail says that none
                // follows, and the last container in the stream ends with the input, at decoder_finish.
                EXPECT_EQ(decoder_complete(*decoder), checksum || at < joined.size());
                EXPECT_EQ(at - start, container->size()) << "the position says where the container ended";
                EXPECT_EQ(decoder_counts(*decoder).bytes_in, container->size());
                for (bool complete = false; !complete;) {
                    Output out{piece, sizeof piece};
                    ASSERT_EQ(decoder_finish(*decoder, out, complete), Status::ok);
                    restored.insert(restored.end(), piece, piece + out.position);
                }
                EXPECT_EQ(restored, *expected);
            }
            EXPECT_EQ(at, joined.size());
        }
    }
    // Feeding on past the end, once all is collected, is a misuse, not a feed that takes nothing.
    const Bytes first = through_buffers(first_input, false).output;
    const Bytes joined = tovix_test::concat({first, through_buffers(second_input, false).output});
    Status status;
    DecoderHandle decoder(create_decoder(status));
    std::vector<std::uint8_t> room(first_input.size() + 10);
    Input in{joined.data(), joined.size()};
    Output out{room.data(), room.size()};
    EXPECT_EQ(decoder_feed(*decoder, in, out), Status::ok);
    EXPECT_EQ(in.position, first.size());
    EXPECT_EQ(out.position, first_input.size());
    EXPECT_EQ(decoder_feed(*decoder, in, out), Status::invalid_argument);
    bool complete = false;
    EXPECT_EQ(decoder_finish(*decoder, out, complete), Status::ok);
    EXPECT_TRUE(complete);

    Bytes trailing = first;
    trailing.insert(trailing.end(), 100, 0xEE);
    EXPECT_EQ(through_streams(trailing, true), (Result{Status::ok, first_input}));
    EXPECT_EQ(through_buffers(trailing, true), (Result{Status::ok, first_input}));
}

TEST(Interface, VersionsOfTheLibraryAndOfTheFormat) {
    EXPECT_STREQ(library_version(), TOVIX_VERSION_STRING);
    EXPECT_EQ(library_version_number(), unsigned{TOVIX_VERSION_NUMBER});
    const std::string parts = std::to_string(TOVIX_VERSION_MAJOR) + "." + std::to_string(TOVIX_VERSION_MINOR) + "." +
                              std::to_string(TOVIX_VERSION_PATCH);
    EXPECT_EQ(parts, TOVIX_VERSION_STRING);
    // The format's version is the one every container's header carries.
    const Bytes empty = through_buffers({}, false).output;
    EXPECT_EQ(empty[1], FORMAT_VERSION_MAJOR);
    EXPECT_EQ(empty[2], FORMAT_VERSION_MINOR);
}

TEST(Interface, ModelMemoryIsWhatTheModelTakes) {
    for (std::uint8_t mode = 0; mode <= 3; ++mode) {
        ContextModel model;
        ASSERT_TRUE(model.init(mode, 7));
        EXPECT_EQ(model.memory_taken(), ContextModel::memory_for(window_length_for(mode))) << int{mode};
        // The run's buffers come on top, a few hundred KiB.
        EXPECT_GT(model_memory(mode, 7), model.memory_taken());
        EXPECT_LT(model_memory(mode, 7), model.memory_taken() + (1u << 20));
    }
    EXPECT_EQ(model_memory(0, 0), model_memory(0, 9));
    for (std::uint8_t mode = 1; mode <= 9; ++mode) EXPECT_GT(model_memory(mode, 7), model_memory(mode - 1, 7));
    // The README's figures: 9 x (257 + window) for the window and the links, the largest under 4.4 GB.
    EXPECT_GE(model_memory(9, 9), 4293921033u);
    EXPECT_LT(model_memory(9, 9), 4400000000u);
    EXPECT_EQ(model_memory(10, 7), 0u);
    EXPECT_EQ(model_memory(0, 10), 0u);
}

// With a thread count: one thread is the plain figure; more add what the crew's threads take (the
// walks they hand over and their stacks), growing with the count; 0 is the count the encoder takes
// for 0; a count the encoder refuses, or a mode above 9, has no figure.
TEST(Interface, ModelMemoryCountsTheEncodersThreads) {
    for (std::uint8_t mode : {0, 3}) {
        SCOPED_TRACE(int{mode});
        EXPECT_EQ(model_memory(mode, 7, 1), model_memory(mode, 7));
        EXPECT_EQ(model_memory(mode, 7, 4), model_memory(mode, 7) + ContextModel::threads_memory_for(4));
        EXPECT_GT(model_memory(mode, 7, 2), model_memory(mode, 7));
        EXPECT_GT(model_memory(mode, 7, 8), model_memory(mode, 7, 2));
        EXPECT_EQ(model_memory(mode, 7, 0), model_memory(mode, 7, threads_for(0)));
        EXPECT_EQ(model_memory(mode, 7, MAX_THREADS + 1), 0u);
    }
    EXPECT_EQ(model_memory(10, 7, 4), 0u);
    // Each thread beyond the first takes at least its stack, and the crew a few MiB at most.
    EXPECT_GE(model_memory(0, 7, 8) - model_memory(0, 7), std::uint64_t{7} * (256u << 10));
    EXPECT_LT(model_memory(0, 7, 8) - model_memory(0, 7), std::uint64_t{8} << 20);
}

TEST(Interface, ReadingAContainersHeader) {
    struct Case {
        Bytes bytes;
        Status status;
        std::uint8_t buffermode, limitmode;
    };
    const Case cases[] = {
        {{0xEA, 0x00, 0x02, 0x03, 0x06, 0x00, 0x00, 0x00}, Status::ok, 3, 6},
        {{0xEA, 0x00, 0x02, 0x09, 0x00}, Status::ok, 9, 0},
        {{0xEA, 0x00, 0x02, 0x03}, Status::unknown_format, 0, 0},  // cut short
        {{}, Status::unknown_format, 0, 0},
        {{0xEA, 0x00, 0x03, 0x00, 0x07}, Status::unknown_format, 0, 0},
        {{0xEA, 0x00, 0x02, 0x0A, 0x07}, Status::unknown_format, 0, 0},
        {{0xEA, 0x00, 0x02, 0x00, 0x0A}, Status::unknown_format, 0, 0},
    };
    for (const Case& c : cases) {
        ContainerHeader header;
        EXPECT_EQ(read_container_header(c.bytes.data(), c.bytes.size(), header), c.status) << c.bytes.size();
        EXPECT_EQ(header.buffermode, c.buffermode);
        EXPECT_EQ(header.limitmode, c.limitmode);
        EXPECT_EQ(header.memory, c.status == Status::ok ? model_memory(c.buffermode, c.limitmode) : 0);
    }
}

TEST(Interface, AMemoryLimitRefusesALargerContainer) {
    const Bytes input = tovix_test::mixed_bytes(30000, 41);
    const Bytes container = through_buffers(input, false, Options{3, 6}).output;
    const std::uint64_t needed = model_memory(3, 6);
    for (const auto& [limit, expected] : {std::pair{needed, Status::ok}, std::pair{needed - 1, Status::memory_limit_exceeded},
                                          std::pair{std::uint64_t{0}, Status::ok}}) {
        SCOPED_TRACE(limit);
        const DecoderOptions options{limit};
        Bytes output;
        EXPECT_EQ(decode_buffer(container.data(), container.size(), output, options), expected);
        EXPECT_EQ(output.size(), expected == Status::ok ? input.size() : 0u);
        std::FILE* in = tovix_test::stream_of(container);
        tovix_test::MemoryOutput out;
        Counts counts;
        EXPECT_EQ(decode_stream(in, out.file, counts, {}, options), expected);
        std::fclose(in);
        Status status;
        DecoderHandle decoder(create_decoder(options, status));
        Input whole{container.data(), container.size()};
        std::uint8_t piece[256];
        Output room{piece, sizeof piece};
        const Status fed = decoder_feed(*decoder, whole, room);
        EXPECT_EQ(fed, expected == Status::ok ? Status::ok : expected);
        if (expected != Status::ok) {
            EXPECT_EQ(room.position, 0u);
        }
    }
    EXPECT_STREQ(status_message(Status::memory_limit_exceeded), "input file needs more memory than allowed");
}

TEST(Interface, CompressBoundHoldsEveryContainer) {
    std::vector<Bytes> inputs = sample_inputs();
    inputs.push_back(tovix_test::random_bytes(200000, 43));
    for (const Options options : {Options{0, 7}, Options{0, 0}, Options{2, 9}}) {
        for (const Bytes& input : inputs) {
            const Bytes container = through_buffers(input, false, options).output;
            EXPECT_LE(container.size(), compress_bound(input.size())) << input.size();
        }
    }
    // Noise is stored almost whole, in raw blocks: the bound is close above it.
    const Bytes noise = tovix_test::random_bytes(200000, 44);
    const std::size_t stored = through_buffers(noise, false).output.size();
    EXPECT_GT(stored, noise.size());
    EXPECT_LT(compress_bound(noise.size()) - stored, noise.size() / 100);
    EXPECT_EQ(compress_bound(SIZE_MAX), SIZE_MAX);
}

TEST(Doors, MisuseIsAnInvalidArgument) {
    destroy_encoder(nullptr);
    destroy_decoder(nullptr);
    Status status = Status::ok;
    EXPECT_EQ(create_encoder(Options{10, 7}, status), nullptr);
    EXPECT_EQ(status, Status::invalid_argument);
    EXPECT_EQ(create_encoder(Options{0, 10}, status), nullptr);
    EXPECT_EQ(status, Status::invalid_argument);
    Bytes output;
    EXPECT_EQ(encode_buffer(nullptr, 5, output), Status::invalid_argument);
    EXPECT_EQ(encode_buffer(nullptr, 0, output, Options{0, 12}), Status::invalid_argument);
    EXPECT_EQ(create_encoder(Options{0, 7, MAX_THREADS + 1}, status), nullptr);
    EXPECT_EQ(status, Status::invalid_argument);
    EXPECT_EQ(encode_buffer(nullptr, 0, output, Options{0, 7, MAX_THREADS}), Status::ok);

    EncoderHandle encoder(create_encoder({}, status));
    std::uint8_t room[16];
    Output out{room, sizeof room};
    bool complete = false;
    EXPECT_EQ(encoder_finish(*encoder, out, complete), Status::ok);
    EXPECT_TRUE(complete);
    EXPECT_EQ(Bytes(room, room + out.position), (Bytes{0xEA, 0x00, 0x02, 0x00, 0x07, 0x00, 0x00, 0x00}));
    const std::uint8_t more[] = {'x'};
    Input in{more, 1};
    EXPECT_EQ(encoder_feed(*encoder, in, out), Status::invalid_argument) << "nothing is fed after the finish";
    Output beyond{room, 4, 5};
    EXPECT_EQ(encoder_finish(*encoder, beyond, complete), Status::invalid_argument);

    Counts counts;
    EXPECT_EQ(encode_stream(nullptr, stdout, {}, counts), Status::invalid_argument);
    EXPECT_STREQ(status_message(Status::damaged_input), "damaged input file");
    EXPECT_STREQ(status_message(Status::out_of_memory), "Memory allocation failed");
    // A value no status has (a newer library's, or a cast) is not taken for success.
    EXPECT_STREQ(status_message(Status::ok), "");
    EXPECT_STREQ(status_message(static_cast<Status>(200)), "unknown status");
}

TEST(Doors, MemoryThatCannotBeHadIsAStatus) {
    if (tovix_test::UNDER_EMULATOR) GTEST_SKIP() << tovix_test::EMULATOR_SKIP;
    if (tovix_test::UNDER_ADDRESS_SANITIZER) GTEST_SKIP() << "address-space limits do not hold under the address sanitizer";
    // In a child, under a limit far below the largest model: every door says out_of_memory.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const rlimit limit{512u << 20, 512u << 20};
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(2);
        int failures = 0;
        Status status = Status::ok;
        if (create_encoder(Options{9, 7}, status) != nullptr || status != Status::out_of_memory) failures |= 1;
        Bytes output;
        const std::uint8_t asks_for_the_most[] = {0xEA, 0x00, 0x02, 0x09, 0x07, 0x00, 0x00, 0x00};
        if (decode_buffer(asks_for_the_most, sizeof asks_for_the_most, output) != Status::out_of_memory) failures |= 2;
        DecoderHandle decoder(create_decoder(status));
        Input in{asks_for_the_most, sizeof asks_for_the_most};
        Output out{nullptr, 0};
        if (!decoder || decoder_feed(*decoder, in, out) != Status::out_of_memory) failures |= 4;
        // A memory limit is held against the header before any memory is taken.
        DecoderHandle capped(create_decoder(DecoderOptions{1u << 30}, status));
        Input capped_in{asks_for_the_most, sizeof asks_for_the_most};
        if (!capped || decoder_feed(*capped, capped_in, out) != Status::memory_limit_exceeded) failures |= 16;
        // A model that fits still runs.
        if (encode_buffer(asks_for_the_most, 8, output, Options{0, 7}) != Status::ok) failures |= 8;
        _exit(failures);
    }
    int wait_status = 0;
    ASSERT_EQ(waitpid(pid, &wait_status, 0), pid);
    ASSERT_TRUE(WIFEXITED(wait_status));
    EXPECT_EQ(WEXITSTATUS(wait_status), 0) << "failed checks (bits): " << WEXITSTATUS(wait_status);
}

TEST(Doors, ProgressIsReportedAsTheInputGoes) {
    const Bytes input = tovix_test::text_bytes(300000, 5);
    std::vector<Counts> reports;
    // The lambda captures nothing, so it can serve as a plain function; the vector reaches it
    // through the context pointer and must outlive the encoding.
    ProgressHook hook{[](void* context, const Counts& counts) { static_cast<std::vector<Counts>*>(context)->push_back(counts); },
                      &reports};
    std::FILE* in = tovix_test::stream_of(input);
    tovix_test::MemoryOutput out;
    Counts counts;
    ASSERT_EQ(encode_stream(in, out.file, {}, counts, hook), Status::ok);
    std::fclose(in);
    // One report per 65536 bytes of input, the last for the remainder: 300000 bytes give five, at
    // 65536, 131072, 196608, 262144 and 300000.
    ASSERT_EQ(reports.size(), (input.size() + 65535) / 65536);
    for (std::size_t i = 0; i < reports.size(); ++i) {
        EXPECT_EQ(reports[i].bytes_in, std::min<std::uint64_t>((i + 1) * 65536, input.size()));
        EXPECT_LE(reports[i].bytes_out, counts.bytes_out);
    }
}

}  // namespace
}  // namespace tovix

namespace tovix {
namespace {

// The example program in a pipe writes the program's containers and restores them.
TEST(Example, StreamFilterInAPipeMatchesTheProgram) {
    if (tovix_test::UNDER_EMULATOR) GTEST_SKIP() << tovix_test::EMULATOR_SKIP;
    tovix_test::ScratchDir dir;
    const Bytes input = tovix_test::mixed_bytes(300000, 21);
    tovix_test::write_file(dir / "input", input);
    const std::string filter = TOVIX_STREAM_FILTER;
    const tovix_test::RunResult run = tovix_test::run_program(
        "/bin/sh", {"-c", "cat input | '" + filter + "' -b1 -l5 | tee input.tvx | '" + filter + "' -d > restored", ""},
        dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(tovix_test::read_file(dir / "restored"), input);
    EXPECT_EQ(tovix_test::read_file(dir / "input.tvx"), through_buffers(input, false, Options{1, 5}).output);

    // Bytes after the container are ignored, as the program ignores them.
    const tovix_test::RunResult trailing = tovix_test::run_program(
        "/bin/sh", {"-c", "(cat input.tvx; printf junk) | '" + filter + "' -d > restored2", ""}, dir.path());
    EXPECT_EQ(trailing.status, 0) << trailing.err;
    EXPECT_EQ(tovix_test::read_file(dir / "restored2"), input);

    tovix_test::write_file(dir / "cut.tvx", tovix_test::read_file(dir / "input.tvx", 1000));
    const tovix_test::RunResult damaged =
        tovix_test::run_program("/bin/sh", {"-c", "'" + filter + "' -d < cut.tvx > out", ""}, dir.path());
    EXPECT_EQ(damaged.status, 1);
    EXPECT_EQ(damaged.err, "damaged input file\n");
}

// The capped restore refuses a container that asks for more than its cap before it restores
// anything, restores one within it, and leaves what follows the container.
TEST(Example, RestoreCappedHoldsItsCap) {
    if (tovix_test::UNDER_EMULATOR) GTEST_SKIP() << tovix_test::EMULATOR_SKIP;
    tovix_test::ScratchDir dir;
    const Bytes input = tovix_test::mixed_bytes(200000, 51);
    const Bytes container = through_buffers(input, false, Options{3, 6}).output;  // about 75 MiB
    tovix_test::write_file(dir / "in.tvx", container);
    tovix_test::write_file(dir / "trailing.tvx", tovix_test::concat({container, tovix_test::to_bytes("more")}));
    tovix_test::write_file(dir / "cut.tvx", Bytes(container.begin(), container.begin() + 1000));
    const std::string program = TOVIX_RESTORE_CAPPED;
    auto run = [&](const std::string& args) {
        return tovix_test::run_program("/bin/sh", {"-c", "'" + program + "' " + args, ""}, dir.path());
    };
    const tovix_test::RunResult refused = run("-m 64 < in.tvx > refused");
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("input file needs more memory than allowed"), std::string::npos) << refused.err;
    EXPECT_TRUE(tovix_test::read_file(dir / "refused").empty());

    const tovix_test::RunResult restored = run("-m 100 < trailing.tvx > restored");
    EXPECT_EQ(restored.status, 0) << restored.err;
    EXPECT_EQ(tovix_test::read_file(dir / "restored"), input);
    EXPECT_NE(restored.err.find("bytes after the container's end left unread"), std::string::npos) << restored.err;

    const tovix_test::RunResult cut = run("-m 100 < cut.tvx > cut");
    EXPECT_EQ(cut.status, 1);
    EXPECT_NE(cut.err.find("damaged input file"), std::string::npos) << cut.err;
    EXPECT_TRUE(tovix_test::is_prefix(tovix_test::read_file(dir / "cut"), input));
}

}  // namespace
}  // namespace tovix
