#include "codec/codec.h"

#include <sys/stat.h>

#include "codec/codec_model.h"

namespace tovix {

const char* status_message(CodecStatus status) {
    switch (status) {
        case CodecStatus::ok: return "";
        case CodecStatus::unknown_format: return "unknown input file format";
        case CodecStatus::damaged_input: return "damaged input file";
        case CodecStatus::read_error: return "can't read input file";
        case CodecStatus::write_error: return "can't write output file";
        case CodecStatus::out_of_memory: return "Memory allocation failed";
    }
    return "";
}

std::uint64_t regular_file_size(std::FILE* stream) {
    struct stat status;
    if (fstat(fileno(stream), &status) != 0 || !S_ISREG(status.st_mode)) return 0;
    return static_cast<std::uint64_t>(status.st_size);
}

}  // namespace tovix
