#include "run_report.h"

#include <chrono>
#include <cinttypes>

namespace tovix {

std::uint64_t clock_ticks() {
    const auto since_epoch = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count());
}

void write_report(std::FILE* out, ClockFunction clock, const char* verb, std::uint64_t bytes_in,
                  std::uint64_t bytes_out, std::uint64_t start_ticks) {
    constexpr double PER_MEBIBYTE = 1.0 / 1048576.0;  // 2^-20, exact

    // Counts are 64 bits wide and printed in full: 32-bit counters would wrap at 4 GB.
    // A zero count or a zero time divides by zero on purpose: the report shows inf or nan
    // exactly as printf formats them.
    const double ratio = static_cast<double>(bytes_out) / static_cast<double>(bytes_in);
    std::fprintf(out, "%" PRIu64 " Bytes %s to %" PRIu64 " Bytes\n", bytes_in, verb, bytes_out);
    std::fprintf(out, "Ratio: %f = %f bpb\n", ratio, 8.0 * ratio);

    const std::uint64_t elapsed_ms = clock() - start_ticks;
    const double elapsed_seconds = static_cast<double>(elapsed_ms) / 1000.0;
    std::fprintf(out, "Time : %.3f sec\n", elapsed_seconds);
    std::fprintf(out, "Speed: %.3f Mbyte/s in, %.3f Mbyte/s out\n",
                 static_cast<double>(bytes_in) / elapsed_seconds * PER_MEBIBYTE,
                 static_cast<double>(bytes_out) / elapsed_seconds * PER_MEBIBYTE);
}

}  // namespace tovix
