#include <sys/stat.h>

#include "codec/codec_model.h"
#include "tovix/tovix.h"

namespace tovix {

const char* status_message(Status status) noexcept {
    switch (status) {
        case Status::ok: return "";
        case Status::unknown_format: return "unknown input file format";
        case Status::damaged_input: return "damaged input file";
        case Status::read_error: return "can't read input file";
        case Status::write_error: return "can't write output file";
        case Status::out_of_memory: return "Memory allocation failed";
        case Status::invalid_argument: return "invalid argument";
    }
    return "";
}

std::uint64_t regular_file_size(std::FILE* stream) {
    struct stat status;
    if (fstat(fileno(stream), &status) != 0 || !S_ISREG(status.st_mode)) return 0;
    return static_cast<std::uint64_t>(status.st_size);
}

}  // namespace tovix
