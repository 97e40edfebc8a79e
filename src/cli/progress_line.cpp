/*
 * Keeps one status line on a terminal up to date from the byte counts a running codec reports.
 * Each report is first stored as a sample in the shared ProgressLine, then, unless it comes too
 * early or too soon after the last drawing, turned into a projected time, formatted and drawn over
 * the old text. The erase step blanks as many columns as the last drawing recorded.
 */
#include "progress_line.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>

#include <unistd.h>

namespace tovix {

ProgressLine progress_line_for(std::FILE* messages, std::uint64_t input_size, ClockFunction clock,
                               std::uint64_t start_ticks) {
    ProgressLine line;
    // Otherwise terminal stays null, and progress_report and progress_erase return at once.
    if (isatty(fileno(messages)) == 1) line.terminal = messages;
    line.clock = clock;
    line.input_size = input_size;
    line.start_ticks = start_ticks;
    return line;
}

int format_progress(char* text, std::size_t capacity, std::uint64_t bytes_done, std::uint64_t input_size,
                    std::uint64_t rate_bytes, std::uint64_t elapsed_ms) {
    constexpr double PER_MEBIBYTE = 1.0 / 1048576.0;
    const double seconds = static_cast<double>(elapsed_ms) / 1000.0;
    const double speed = seconds > 0 ? static_cast<double>(rate_bytes) * PER_MEBIBYTE / seconds : 0.0;
    // A count above the size, as from a file that grew while being read, would also wrap the
    // unsigned subtraction below.
    if (input_size == 0 || bytes_done > input_size) {
        return std::snprintf(text, capacity, "%.1f MB done, %.2f MB/s", static_cast<double>(rate_bytes) * PER_MEBIBYTE,
                             speed);
    }
    const double percent = 100.0 * static_cast<double>(bytes_done) / static_cast<double>(input_size);
    if (bytes_done == 0) return std::snprintf(text, capacity, "%5.1f%%, %.2f MB/s", percent, speed);
    // 25 of 100 bytes in 10000 ms: 10 * 75 / 25 = 30 seconds, shown as "0:30 left"; the 0.5 rounds
    // to the nearest second.
    const auto left = static_cast<std::uint64_t>(static_cast<double>(elapsed_ms) / 1000.0 *
                                                 static_cast<double>(input_size - bytes_done) /
                                                 static_cast<double>(bytes_done) + 0.5);
    return std::snprintf(text, capacity, "%5.1f%%, %.2f MB/s, %" PRIu64 ":%02" PRIu64 " left", percent, speed,
                         left / 60, left % 60);
}

namespace {

void keep_sample(ProgressLine& line, std::uint64_t elapsed_ms, std::uint64_t bytes_done) {
    if (line.sample_count > 0 && elapsed_ms < line.samples[line.sample_count - 1].elapsed_ms + line.sample_spacing_ms) {
        return;
    }
    if (line.sample_count == PROGRESS_SAMPLES) {
        // Keeps the odd-numbered samples, so the newest (63) survives as 31. Filling up at 12800
        // ms sets the spacing to 12800 / 32 = 400 ms, so the 32 freed places last until the
        // elapsed time has about doubled.
        for (std::size_t i = 0; i < PROGRESS_SAMPLES / 2; ++i) line.samples[i] = line.samples[2 * i + 1];
        line.sample_count = PROGRESS_SAMPLES / 2;
        line.sample_spacing_ms = elapsed_ms / line.sample_count;
    }
    line.samples[line.sample_count++] = ProgressSample{elapsed_ms, bytes_done};
}

}  // namespace

std::uint64_t projected_elapsed_ms(const ProgressLine& line, std::uint64_t elapsed_ms, std::uint64_t bytes_done) {
    // Also keeps the divisions by the share and by the bytes left from meeting a zero.
    if (line.input_size == 0 || bytes_done == 0 || bytes_done >= line.input_size) return elapsed_ms;
    const ProgressSample* half = nullptr;
    for (std::size_t i = 0; i < line.sample_count && 2 * line.samples[i].elapsed_ms <= elapsed_ms; ++i)
        half = &line.samples[i];
    // A power between these bounds covers a run that slows down as it goes, or speeds up; with no
    // sample to fit it to, the run is taken to go on at its average rate.
    constexpr double LEAST_POWER = 0.5, MOST_POWER = 2.0;
    double power = 1.0;
    // Equal byte counts would make the divisor log(1) = 0.
    if (half != nullptr && half->elapsed_ms > 0 && half->bytes_done > 0 && half->bytes_done < bytes_done) {
        power = std::log(static_cast<double>(elapsed_ms) / static_cast<double>(half->elapsed_ms)) /
                std::log(static_cast<double>(bytes_done) / static_cast<double>(half->bytes_done));
        power = std::clamp(power, LEAST_POWER, MOST_POWER);
    }
    const double share = static_cast<double>(bytes_done) / static_cast<double>(line.input_size);
    const double left_ms = static_cast<double>(elapsed_ms) * (std::pow(1.0 / share, power) - 1.0);
    // Inverts format_progress's formula, so that it arrives at left_ms again. With 40 of 160 bytes
    // at 4000 ms and 20 at 1000 ms, the power is 2, left_ms 4000 * (16 - 1) = 60000 and the result
    // 20000; format_progress then gets 20 * 120 / 40 = 60 seconds.
    const double projected = left_ms * static_cast<double>(bytes_done) / static_cast<double>(line.input_size - bytes_done);
    return projected < 1.0 ? 1 : static_cast<std::uint64_t>(projected + 0.5);
}

void progress_report(void* context, const Counts& counts) {
    auto& line = *static_cast<ProgressLine*>(context);
    if (line.terminal == nullptr) return;
    const std::uint64_t now = line.clock();
    // Sampled before the early returns, so the history includes the time when nothing is drawn.
    keep_sample(line, now - line.start_ticks, counts.bytes_in);
    if (now - line.start_ticks < PROGRESS_DELAY_MS) return;
    if (line.drawn_length > 0 && now - line.drawn_ticks < PROGRESS_REDRAW_MS) return;
    char text[96];
    int length = format_progress(text, sizeof text, counts.bytes_in, line.input_size,
                                 line.rate_of_output ? counts.bytes_out : counts.bytes_in,
                                 projected_elapsed_ms(line, now - line.start_ticks, counts.bytes_in));
    if (length < 0) return;
    // snprintf returns the length the whole text would have had, not what fitted.
    if (length >= static_cast<int>(sizeof text)) length = static_cast<int>(sizeof text) - 1;
    // Blanks over what a longer previous line leaves behind.
    const int blanks = line.drawn_length > length ? line.drawn_length - length : 0;
    // The length first, so that an interrupt in the middle of the redraw erases all of it.
    if (length > line.drawn_length) line.drawn_length = length;
    std::fprintf(line.terminal, "\r%s%*s", text, blanks, "");
    std::fflush(line.terminal);
    // Lowered only after the blanks are out; until then an interrupt still erases the longer old
    // line.
    line.drawn_length = length;
    line.drawn_ticks = now;
}

void progress_erase(ProgressLine& line) {
    if (line.terminal == nullptr || line.drawn_length == 0) return;
    std::fprintf(line.terminal, "\r%*s\r", static_cast<int>(line.drawn_length), "");
    std::fflush(line.terminal);
    line.drawn_length = 0;
}

}  // namespace tovix
