// file_header - the five bytes that open every container.
//
//   offset 0  0xEA  magic
//   offset 1  0x00  format version, major
//   offset 2  0x02  format version, minor
//   offset 3  0..9  buffermode the file was encoded with (selects the window length)
//   offset 4  0..9  limitmode the file was encoded with (selects the match limit)
#pragma once

#include <array>
#include <cstdint>

#include "container/format.h"

namespace tovix {

struct FileHeader {
    std::uint8_t buffermode = 0;  // set by the encoder's options or read from a file
    std::uint8_t limitmode = 0;

    std::array<std::uint8_t, HEADER_SIZE> bytes() const {
        return {HEADER_MAGIC, FORMAT_VERSION_MAJOR, FORMAT_VERSION_MINOR, buffermode, limitmode};
    }

    // Whether `byte` (or -1 for the end of the file) passes the check of header offset `offset`.
    // The checks run in offset order and the first failure rejects the file; the end of the file
    // fails every check.
    static bool accepts(std::uint32_t offset, int byte) {
        if (byte < 0) return false;
        switch (offset) {
            case 0: return byte == HEADER_MAGIC;
            case 1: return byte == FORMAT_VERSION_MAJOR;
            case 2: return byte == FORMAT_VERSION_MINOR;
            default: return byte <= MAX_MODE;
        }
    }
};

}  // namespace tovix
