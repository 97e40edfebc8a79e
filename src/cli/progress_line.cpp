#include "progress_line.h"

#include <cinttypes>

#include <unistd.h>

namespace tovix {

ProgressLine progress_line_for(std::FILE* messages, std::uint64_t input_size, ClockFunction clock,
                               std::uint64_t start_ticks) {
    ProgressLine line;
    if (isatty(fileno(messages)) == 1) line.terminal = messages;
    line.clock = clock;
    line.input_size = input_size;
    line.start_ticks = start_ticks;
    return line;
}

int format_progress(char* text, std::size_t capacity, std::uint64_t bytes_done, std::uint64_t input_size,
                    std::uint64_t elapsed_ms) {
    constexpr double PER_MEBIBYTE = 1.0 / 1048576.0;
    const double seconds = static_cast<double>(elapsed_ms) / 1000.0;
    const double speed = seconds > 0 ? static_cast<double>(bytes_done) * PER_MEBIBYTE / seconds : 0.0;
    if (input_size == 0 || bytes_done > input_size) {
        return std::snprintf(text, capacity, "%.1f MB done, %.2f MB/s", static_cast<double>(bytes_done) * PER_MEBIBYTE,
                             speed);
    }
    const double percent = 100.0 * static_cast<double>(bytes_done) / static_cast<double>(input_size);
    if (bytes_done == 0) return std::snprintf(text, capacity, "%5.1f%%, %.2f MB/s", percent, speed);
    const auto left = static_cast<std::uint64_t>(static_cast<double>(elapsed_ms) / 1000.0 *
                                                 static_cast<double>(input_size - bytes_done) /
                                                 static_cast<double>(bytes_done) + 0.5);
    return std::snprintf(text, capacity, "%5.1f%%, %.2f MB/s, %" PRIu64 ":%02" PRIu64 " left", percent, speed,
                         left / 60, left % 60);
}

void progress_report(void* context, const Counts& counts) {
    auto& line = *static_cast<ProgressLine*>(context);
    if (line.terminal == nullptr) return;
    const std::uint64_t now = line.clock();
    if (now - line.start_ticks < PROGRESS_DELAY_MS) return;
    if (line.drawn_length > 0 && now - line.drawn_ticks < PROGRESS_REDRAW_MS) return;
    char text[96];
    int length = format_progress(text, sizeof text, counts.bytes_in, line.input_size, now - line.start_ticks);
    if (length < 0) return;
    if (length >= static_cast<int>(sizeof text)) length = static_cast<int>(sizeof text) - 1;
    // Blanks over what a longer previous line leaves behind.
    const int blanks = line.drawn_length > length ? line.drawn_length - length : 0;
    std::fprintf(line.terminal, "\r%s%*s", text, blanks, "");
    std::fflush(line.terminal);
    line.drawn_length = length;
    line.drawn_ticks = now;
}

void progress_erase(ProgressLine& line) {
    if (line.terminal == nullptr || line.drawn_length == 0) return;
    std::fprintf(line.terminal, "\r%*s\r", line.drawn_length, "");
    std::fflush(line.terminal);
    line.drawn_length = 0;
}

}  // namespace tovix
