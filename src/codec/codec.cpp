#include "codec/codec.h"

namespace tovix {

const char* status_message(CodecStatus status) {
    switch (status) {
        case CodecStatus::ok: return "";
        case CodecStatus::cant_open_files: return "can't open files";
        case CodecStatus::unknown_format: return "unknown input file format";
        case CodecStatus::damaged_input: return "damaged input file";
        case CodecStatus::read_error: return "can't read input file";
        case CodecStatus::write_error: return "can't write output file";
        case CodecStatus::out_of_memory: return "Memory allocation failed";
    }
    return "";
}

}  // namespace tovix
