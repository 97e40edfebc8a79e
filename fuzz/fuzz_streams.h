// fuzz_streams - stdio streams over memory, so that the codec runs in-process on a fuzzer's bytes
// without touching the file system, and a check that stops the run where it fails.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace tovix_fuzz {

// Reports the broken property and aborts, so that libFuzzer keeps the input as a crash.
#define FUZZ_CHECK(condition)                                                                   \
    do {                                                                                        \
        if (!(condition)) {                                                                     \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                       \
        }                                                                                       \
    } while (0)

// A read-only stream over bytes that outlive it.
struct MemoryInput {
    std::FILE* file = nullptr;

    MemoryInput(const std::uint8_t* bytes, std::size_t size) {
        // fmemopen does not write through a read-only stream, and glibc accepts a size of 0.
        file = fmemopen(const_cast<std::uint8_t*>(bytes), size, "rb");
        FUZZ_CHECK(file != nullptr);
    }
    explicit MemoryInput(const std::vector<std::uint8_t>& bytes) : MemoryInput(bytes.data(), bytes.size()) {}
    ~MemoryInput() { std::fclose(file); }
    MemoryInput(const MemoryInput&) = delete;
    MemoryInput& operator=(const MemoryInput&) = delete;
};

// A stream that collects everything written to it; `bytes` closes it and hands the bytes out.
struct MemoryOutput {
    std::FILE* file = nullptr;
    char* data = nullptr;
    std::size_t size = 0;

    MemoryOutput() {
        file = open_memstream(&data, &size);
        FUZZ_CHECK(file != nullptr);
    }
    ~MemoryOutput() {
        if (file) std::fclose(file);
        std::free(data);
    }
    MemoryOutput(const MemoryOutput&) = delete;
    MemoryOutput& operator=(const MemoryOutput&) = delete;

    std::vector<std::uint8_t> bytes() {
        if (file) std::fclose(file);
        file = nullptr;
        return std::vector<std::uint8_t>(data, data + size);
    }
};

}  // namespace tovix_fuzz
