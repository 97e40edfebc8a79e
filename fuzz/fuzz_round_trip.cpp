// fuzz_round_trip - arbitrary bytes encoded, encoded again, decoded, and compared.
//
// The first byte chooses the modes: bit 4 the buffermode (0 or 1; the encoder and decoder run the
// same code for every window length, and larger windows only make each run slower under the
// sanitizers), the low nibble modulo 10 the limitmode, bits 5..6 the encoder's threads (1, 2, 4 or
// 8; the container must be the one-thread one). The rest is the file.
#include <cstdint>
#include <vector>

#include "tovix/tovix.h"
#include "fuzz_streams.h"

namespace {

std::vector<std::uint8_t> encode(const std::vector<std::uint8_t>& file, std::uint8_t buffermode,
                                 std::uint8_t limitmode, std::uint32_t threads) {
    tovix_fuzz::MemoryInput input(file);
    tovix_fuzz::MemoryOutput output;
    tovix::Counts counts;
    FUZZ_CHECK(tovix::encode_stream(input.file, output.file, {buffermode, limitmode, threads}, counts) == tovix::Status::ok);
    std::vector<std::uint8_t> encoded = output.bytes();
    FUZZ_CHECK(counts.bytes_in == file.size());
    FUZZ_CHECK(counts.bytes_out == encoded.size());
    return encoded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::uint8_t modes = size > 0 ? data[0] : 0x07;
    const auto buffermode = static_cast<std::uint8_t>((modes >> 4) & 1);
    const auto limitmode = static_cast<std::uint8_t>((modes & 0x0F) % 10);
    const std::uint32_t threads = 1u << ((modes >> 5) & 3);
    const std::vector<std::uint8_t> file(data + (size > 0 ? 1 : 0), data + size);

    const std::vector<std::uint8_t> encoded = encode(file, buffermode, limitmode, threads);
    FUZZ_CHECK(encoded.size() >= 8);
    FUZZ_CHECK(encoded[0] == 0xEA && encoded[1] == 0x00 && encoded[2] == 0x02);
    FUZZ_CHECK(encoded[3] == buffermode && encoded[4] == limitmode);
    // The format fixes every bit of the encoder's output, whatever its threads.
    FUZZ_CHECK(encode(file, buffermode, limitmode, 1) == encoded);

    tovix_fuzz::MemoryInput input(encoded);
    tovix_fuzz::MemoryOutput output;
    tovix::Counts counts;
    FUZZ_CHECK(tovix::decode_stream(input.file, output.file, counts) == tovix::Status::ok);
    FUZZ_CHECK(output.bytes() == file);
    FUZZ_CHECK(counts.bytes_in == encoded.size());
    FUZZ_CHECK(counts.bytes_out == file.size());
    return 0;
}
