// The byte source: a refill gives what one read gives, so a pipe's bytes are handed on as they
// arrive; bytes the stream itself has read ahead come first; a stream without a descriptor is read
// through stdio.
#include "io/byte_streams.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include <unistd.h>

namespace tovix {
namespace {

std::string bytes_of(const ByteSource& source) {
    return std::string(reinterpret_cast<const char*>(source.buffer.get()), source.filled);
}

TEST(ByteSource, APipeGivesWhatHasArrivedWithoutWaitingForMoreOrForTheEnd) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    std::FILE* input = fdopen(ends[0], "rb");
    ASSERT_NE(input, nullptr);
    ByteSource source(input);
    ASSERT_TRUE(source.allocated());

    // The writer sends ten bytes, then waits until the source has handed them on; a source that
    // waited for a full buffer or for the end would see the rest only after a guard of five
    // minutes, and the check below fails.
    std::atomic<bool> handed_on{false};
    std::atomic<bool> waited_for_more{false};
    std::thread writer([&] {
        EXPECT_EQ(write(ends[1], "0123456789", 10), 10);
        const auto guard = std::chrono::steady_clock::now() + std::chrono::minutes(5);
        while (!handed_on && std::chrono::steady_clock::now() < guard)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        waited_for_more = !handed_on;
        EXPECT_EQ(write(ends[1], "abcde", 5), 5);
        close(ends[1]);
    });
    ASSERT_TRUE(source.refill());
    handed_on = true;
    EXPECT_EQ(bytes_of(source), "0123456789");
    ASSERT_TRUE(source.refill());
    EXPECT_EQ(bytes_of(source), "abcde");
    writer.join();
    EXPECT_FALSE(waited_for_more);
    EXPECT_FALSE(source.refill());
    EXPECT_TRUE(source.at_end);
    EXPECT_FALSE(source.failed);
    std::fclose(input);
}

TEST(ByteSource, BytesTheStreamReadAheadComeFirstThenTheRest) {
    std::FILE* input = std::tmpfile();
    ASSERT_NE(input, nullptr);
    std::string whole;
    for (int i = 0; i < 20000; ++i) whole += static_cast<char>('a' + i * 7 % 26);
    ASSERT_EQ(std::fwrite(whole.data(), 1, whole.size(), input), whole.size());
    std::rewind(input);
    // The caller has taken a byte through stdio, which read a buffer's worth ahead.
    ASSERT_EQ(std::fgetc(input), 'a');
    ByteSource source(input);
    std::string got;
    while (source.refill()) got += bytes_of(source);
    EXPECT_TRUE(got == whole.substr(1)) << got.size();
    EXPECT_FALSE(source.failed);
    std::fclose(input);
}

TEST(ByteSource, AStreamWithoutADescriptorIsReadThroughStdio) {
    char text[] = "a memory stream, read whole";
    std::FILE* input = fmemopen(text, sizeof text - 1, "rb");
    ASSERT_NE(input, nullptr);
    ByteSource source(input);
    ASSERT_TRUE(source.refill());
    EXPECT_EQ(bytes_of(source), text);
    EXPECT_FALSE(source.refill());
    EXPECT_TRUE(source.at_end);
    std::fclose(input);
}

}  // namespace
}  // namespace tovix
