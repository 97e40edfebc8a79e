#include "codec/run_files.h"

namespace tovix {

RunFiles::~RunFiles() {
    if (input) std::fclose(input);
    if (output) std::fclose(output);
}

bool RunFiles::open(const char* input_path, const char* output_path) {
    input = std::fopen(input_path, "rb");
    if (input) output = std::fopen(output_path, "wb");
    if (input && output) {
        // The codec buffers both directions itself.
        std::setvbuf(input, nullptr, _IONBF, 0);
        std::setvbuf(output, nullptr, _IONBF, 0);
        return true;
    }
    if (input) std::fclose(input);
    input = nullptr;
    return false;
}

CodecStatus RunFiles::close() {
    std::fclose(input);
    input = nullptr;
    const bool closed = std::fclose(output) == 0;
    output = nullptr;
    return closed ? CodecStatus::ok : CodecStatus::write_error;
}

int report_failure(CodecStatus status) {
    std::puts(status_message(status));
    return 1;
}

}  // namespace tovix
