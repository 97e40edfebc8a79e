// codec_test_support - seeded data to run the codec on, and in-memory runs of the codec over it;
// also whether two event models hold the same state.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "tovix/tovix.h"
#include "coding/event_model.h"
#include "io/byte_streams.h"

namespace tovix_test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes to_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }
inline std::string to_text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

inline Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

inline bool is_prefix(const Bytes& prefix, const Bytes& whole) {
    return prefix.size() <= whole.size() && std::equal(prefix.begin(), prefix.end(), whole.begin());
}

// ---------------------------------------------------------------------------------------------
// Seeded data.

// A small, fully determined generator (the standard distributions differ between libraries).
struct Rng {
    std::uint64_t state;
    explicit Rng(std::uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 1) {}
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    std::uint32_t below(std::uint32_t bound) { return static_cast<std::uint32_t>(next() % bound); }
    bool chance(double p) { return static_cast<double>(next() >> 11) * 0x1.0p-53 < p; }
};

inline Bytes random_bytes(std::size_t size, std::uint64_t seed) {
    Rng rng(seed);
    Bytes bytes(size);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng.next());
    return bytes;
}

// English-like text: words of a fixed vocabulary, the common ones far more often, with
// punctuation and line breaks.
inline Bytes text_bytes(std::size_t size, std::uint64_t seed) {
    static const std::vector<std::string> vocabulary = [] {
        Rng rng(4242);
        std::vector<std::string> words{"the", "of", "and", "to", "a", "in", "that", "it", "was", "he"};
        while (words.size() < 400) {
            std::string word;
            const std::uint32_t length = 2 + rng.below(8);
            for (std::uint32_t i = 0; i < length; ++i) word += static_cast<char>('a' + rng.below(26));
            words.push_back(word);
        }
        return words;
    }();
    Rng rng(seed);
    Bytes text;
    text.reserve(size + 16);
    std::uint32_t line = 0;
    while (text.size() < size) {
        const std::uint32_t r = rng.below(1000);
        const std::string& word = vocabulary[(r * r / 1000) * vocabulary.size() / 1000];
        text.insert(text.end(), word.begin(), word.end());
        line += static_cast<std::uint32_t>(word.size()) + 1;
        if (rng.chance(0.08)) text.push_back(rng.chance(0.7) ? ',' : '.');
        if (line > 70) {
            text.push_back('\n');
            line = 0;
        } else {
            text.push_back(' ');
        }
    }
    text.resize(size);
    return text;
}

// The share of each kind of stretch; text fills the rest.
struct DataMix {
    double random = 0.1;   // uniformly random bytes: no byte is predicted
    double pattern = 0.1;  // a short pattern repeated: long runs of first-prediction hits
    double runs = 0.05;    // one byte repeated
};

// Stretches of 16..2047 bytes of text, random bytes, repeated patterns and runs, in the given mix.
inline Bytes mixed_bytes(std::size_t size, std::uint64_t seed, DataMix mix = {}) {
    Rng rng(seed);
    Bytes data;
    data.reserve(size + 2048);
    while (data.size() < size) {
        const std::size_t length = 16 + rng.below(2032);
        const double pick = static_cast<double>(rng.below(1000)) / 1000.0;
        if (pick < mix.random) {
            const Bytes noise = random_bytes(length, rng.next());
            data.insert(data.end(), noise.begin(), noise.end());
        } else if (pick < mix.random + mix.pattern) {
            Bytes unit = random_bytes(2 + rng.below(6), rng.next());
            for (std::size_t i = 0; i < length; ++i) data.push_back(unit[i % unit.size()]);
        } else if (pick < mix.random + mix.pattern + mix.runs) {
            data.insert(data.end(), length, static_cast<std::uint8_t>(rng.next()));
        } else {
            const Bytes text = text_bytes(length, rng.next());
            data.insert(data.end(), text.begin(), text.end());
        }
    }
    data.resize(size);
    return data;
}

// Records of a table with a counting key: a 32-bit row number (little- or big-endian), then 60
// blanks. Their suffixes arrive in sorted order and grow the context tree's longest chains.
inline Bytes sorted_records(std::uint32_t count, bool big_endian = false) {
    Bytes bytes;
    bytes.reserve(std::size_t{count} * 64);
    for (std::uint32_t row = 0; row < count; ++row) {
        for (int b = 0; b < 4; ++b)
            bytes.push_back(static_cast<std::uint8_t>(row >> (8 * (big_endian ? 3 - b : b))));
        bytes.insert(bytes.end(), 60, ' ');
    }
    return bytes;
}

// ---------------------------------------------------------------------------------------------
// In-memory runs of the codec.

// A stream positioned at the start of `bytes`, readable (and writable) as a file.
inline std::FILE* stream_of(const Bytes& bytes) {
    std::FILE* file = std::tmpfile();
    if (file == nullptr) return nullptr;
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::rewind(file);
    return file;
}

// A write-only stream that collects everything written to it; `take` closes it.
struct MemoryOutput {
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* file = open_memstream(&buffer, &size);

    MemoryOutput() = default;
    MemoryOutput(const MemoryOutput&) = delete;
    MemoryOutput& operator=(const MemoryOutput&) = delete;
    ~MemoryOutput() {
        if (file != nullptr) std::fclose(file);
        std::free(buffer);
    }

    Bytes take() {
        if (file != nullptr) std::fclose(file);
        file = nullptr;
        return Bytes(buffer, buffer + size);
    }
};

struct CodecRun {
    tovix::Status status = tovix::Status::ok;
    Bytes output;
    tovix::Counts counts;
};

inline CodecRun encode_bytes(const Bytes& input, std::uint8_t buffermode = 0, std::uint8_t limitmode = 7,
                             std::uint32_t threads = 1, bool checksum = false) {
    CodecRun run;
    std::FILE* in = stream_of(input);
    MemoryOutput out;
    run.status = tovix::encode_stream(in, out.file, {buffermode, limitmode, threads, checksum}, run.counts);
    std::fclose(in);
    run.output = out.take();
    return run;
}

inline CodecRun decode_bytes(const Bytes& container) {
    CodecRun run;
    std::FILE* in = stream_of(container);
    MemoryOutput out;
    run.status = tovix::decode_stream(in, out.file, run.counts);
    std::fclose(in);
    run.output = out.take();
    return run;
}

inline const char* status_name(tovix::Status status) {
    switch (status) {
        case tovix::Status::ok: return "ok";
        case tovix::Status::unknown_format: return "unknown_format";
        case tovix::Status::damaged_input: return "damaged_input";
        case tovix::Status::read_error: return "read_error";
        case tovix::Status::write_error: return "write_error";
        case tovix::Status::out_of_memory: return "out_of_memory";
        case tovix::Status::invalid_argument: return "invalid_argument";
        case tovix::Status::memory_limit_exceeded: return "memory_limit_exceeded";
        case tovix::Status::checksum_mismatch: return "checksum_mismatch";
    }
    return "?";
}

// Encodes and decodes; the decoded bytes must equal the input. Returns the container.
inline Bytes expect_round_trip(const Bytes& input, std::uint8_t buffermode = 0, std::uint8_t limitmode = 7) {
    const CodecRun encoded = encode_bytes(input, buffermode, limitmode);
    EXPECT_EQ(encoded.status, tovix::Status::ok) << status_name(encoded.status);
    EXPECT_EQ(encoded.counts.bytes_in, input.size());
    EXPECT_EQ(encoded.counts.bytes_out, encoded.output.size());
    const CodecRun decoded = decode_bytes(encoded.output);
    EXPECT_EQ(decoded.status, tovix::Status::ok) << status_name(decoded.status);
    EXPECT_EQ(decoded.counts.bytes_in, encoded.output.size());
    EXPECT_EQ(decoded.counts.bytes_out, input.size());
    EXPECT_EQ(decoded.output.size(), input.size());
    EXPECT_TRUE(decoded.output == input) << "b" << int{buffermode} << " l" << int{limitmode} << ": "
                                         << input.size() << " bytes not restored";
    return encoded.output;
}

// ---------------------------------------------------------------------------------------------
// The event model's state.

// Whether two event models hold the same state: every list's order and counts, and event_state.
inline bool same_event_model(const tovix::EventModel& a, const tovix::EventModel& b) {
    if (a.event_state != b.event_state) return false;
    for (std::uint32_t s = 0; s < 256; ++s)
        for (std::uint32_t k = 0; k < tovix::EVENT_COUNT; ++k)
            if (a.lists[s][k].event != b.lists[s][k].event || a.lists[s][k].count != b.lists[s][k].count) return false;
    return true;
}

// Every byte waiting in a sink, taken out.
inline Bytes take_all(tovix::ByteSink& sink) {
    Bytes bytes(sink.waiting());
    bytes.resize(sink.take(bytes.data(), bytes.size()));
    return bytes;
}

}  // namespace tovix_test
