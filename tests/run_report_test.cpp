// Tests of the run report: the four formats, 64-bit counts, IEEE infinities and not-a-numbers,
// and the single clock reading after the first two lines.
#include "cli/run_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The fake clock records how many lines the report had written when it was read.
struct FakeClock {
    std::uint64_t now = 0;
    int calls = 0;
    long lines_before_first_call = -1;
    std::FILE* stream = nullptr;
    char** buffer = nullptr;
    std::size_t* size = nullptr;
};
FakeClock fake_clock;

std::uint64_t read_fake_clock() {
    if (fake_clock.calls++ == 0) {
        std::fflush(fake_clock.stream);
        const std::string so_far(*fake_clock.buffer, *fake_clock.size);
        fake_clock.lines_before_first_call = static_cast<long>(std::count(so_far.begin(), so_far.end(), '\n'));
    }
    return fake_clock.now;
}

std::string report(const char* verb, std::uint64_t bytes_in, std::uint64_t bytes_out,
                   std::uint64_t start_ticks, std::uint64_t now_ticks) {
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* stream = open_memstream(&buffer, &size);
    if (stream == nullptr) return "open_memstream failed";
    fake_clock = FakeClock{now_ticks, 0, -1, stream, &buffer, &size};
    tovix::write_report(stream, read_fake_clock, verb, bytes_in, bytes_out, start_ticks);
    std::fclose(stream);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

struct ReportCase {
    const char* name;
    const char* verb;
    std::uint64_t bytes_in;
    std::uint64_t bytes_out;
    std::uint64_t start_ticks;
    std::uint64_t now_ticks;
    const char* expected;
};

void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.name; }

class RunReport : public testing::TestWithParam<ReportCase> {};

TEST_P(RunReport, PrintsTheFourLinesAndReadsTheClockOnceAfterTwo) {
    const ReportCase& c = GetParam();
    EXPECT_EQ(report(c.verb, c.bytes_in, c.bytes_out, c.start_ticks, c.now_ticks), c.expected);
    EXPECT_EQ(fake_clock.calls, 1);
    EXPECT_EQ(fake_clock.lines_before_first_call, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunReport,
    testing::Values(
        // 10 MiB to a quarter of its size in 2000 ms: every figure comes out round.
        ReportCase{"TenMebibytesToAQuarterInTwoSeconds", "encoded", 10485760, 2621440, 5000, 7000,
                   "10485760 Bytes encoded to 2621440 Bytes\n"
                   "Ratio: 0.250000 = 2.000000 bpb\n"
                   "Time : 2.000 sec\n"
                   "Speed: 5.000 Mbyte/s in, 1.250 Mbyte/s out\n"},
        // Decoding keeps out over in, so the same file reports four times its container size.
        ReportCase{"TheSameFileDecoded", "decoded", 2621440, 10485760, 0, 2000,
                   "2621440 Bytes decoded to 10485760 Bytes\n"
                   "Ratio: 4.000000 = 32.000000 bpb\n"
                   "Time : 2.000 sec\n"
                   "Speed: 1.250 Mbyte/s in, 5.000 Mbyte/s out\n"},
        // An empty input encodes to header and empty tail record.
        ReportCase{"EmptyEncode", "encoded", 0, 8, 100, 105,
                   "0 Bytes encoded to 8 Bytes\n"
                   "Ratio: inf = inf bpb\n"
                   "Time : 0.005 sec\n"
                   "Speed: 0.000 Mbyte/s in, 0.002 Mbyte/s out\n"},
        ReportCase{"EmptyDecode", "decoded", 8, 0, 100, 105,
                   "8 Bytes decoded to 0 Bytes\n"
                   "Ratio: 0.000000 = 0.000000 bpb\n"
                   "Time : 0.005 sec\n"
                   "Speed: 0.002 Mbyte/s in, 0.000 Mbyte/s out\n"},
        // 32-bit counters would print 10 and a wrapped out count here.
        ReportCase{"CountsAbove4GiB", "encoded", 4294967306u, 2147483648u, 0, 1000,
                   "4294967306 Bytes encoded to 2147483648 Bytes\n"
                   "Ratio: 0.500000 = 4.000000 bpb\n"
                   "Time : 1.000 sec\n"
                   "Speed: 4096.000 Mbyte/s in, 2048.000 Mbyte/s out\n"}),
    [](const testing::TestParamInfo<ReportCase>& row) { return std::string(row.param.name); });

// A run inside one millisecond: the speeds divide by zero; 0/0 is not-a-number, which printf
// prints as "nan" or, for the sign-bit NaN that x86 produces, "-nan".
TEST(RunReportZeroTime, PrintsInfinityAndNotANumberAsPrintfDoes) {
    const std::string text = report("encoded", 0, 8, 42, 42);
    const std::string head = "0 Bytes encoded to 8 Bytes\n"
                             "Ratio: inf = inf bpb\n"
                             "Time : 0.000 sec\n";
    EXPECT_TRUE(text == head + "Speed: nan Mbyte/s in, inf Mbyte/s out\n" ||
                text == head + "Speed: -nan Mbyte/s in, inf Mbyte/s out\n")
        << text;
    EXPECT_EQ(fake_clock.calls, 1);

    EXPECT_EQ(report("decoded", 1000, 4000, 7, 7),
              "1000 Bytes decoded to 4000 Bytes\n"
              "Ratio: 4.000000 = 32.000000 bpb\n"
              "Time : 0.000 sec\n"
              "Speed: inf Mbyte/s in, inf Mbyte/s out\n");
}

}  // namespace
