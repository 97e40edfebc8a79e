/*
 * Gives each status its fixed one-line text, empty for success, as string literals that the caller
 * never frees.
 */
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
    // Only a value that matches no case above gets here.
    return "";
}

}  // namespace tovix
