/*
 * Manages the two files of a run from opening to exit status. A pointer is non-null only while its
 * file is open, which lets open, close and the destructor share the clean-up without closing a
 * file twice. finish_run comes last: it closes the files before it decides between failure line
 * and report.
 */
#include "codec/run_files.h"

#include <sys/stat.h>

#include "cli/run_report.h"
#include "codec/codec_model.h"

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
    // The output needs no closing here: it is tried only after the input opened, and had it opened
    // too, the function would have returned.
    if (input) std::fclose(input);
    input = nullptr;
    return false;
}

CodecStatus RunFiles::close() {
    // Both files must be open here, so this may follow only a successful open.
    std::fclose(input);
    input = nullptr;
    const bool closed = std::fclose(output) == 0;
    output = nullptr;
    return closed ? CodecStatus::ok : CodecStatus::write_error;
}

std::uint64_t regular_file_size(std::FILE* stream) {
    struct stat status;
    if (fstat(fileno(stream), &status) != 0 || !S_ISREG(status.st_mode)) return 0;
    return static_cast<std::uint64_t>(status.st_size);
}

int report_failure(CodecStatus status) {
    std::puts(status_message(status));
    return 1;
}

int finish_run(RunFiles& files, CodecStatus status, const char* verb, const RunCounts& counts,
               std::uint64_t start_ticks) {
    const CodecStatus closed = files.close();
    // An earlier failure takes precedence over one from closing.
    if (status == CodecStatus::ok) status = closed;
    if (status != CodecStatus::ok) return report_failure(status);
    print_report(verb, counts.bytes_in, counts.bytes_out, start_ticks);
    return 0;
}

}  // namespace tovix
