// The byte source: a refill gives what one read gives, so a pipe's bytes are handed on as they
// arrive; bytes the stream itself has read ahead come first; a stream without a descriptor is read
// through stdio.
#include "io/byte_streams.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "test_environment.h"

namespace tovix {
namespace {

std::string bytes_of(const ByteSource& source) {
    return std::string(reinterpret_cast<const char*>(source.buffer.get()), source.filled);
}

// The writer's second half: it waits until the source has handed on what came first, then sends
// "abcde" and closes. A source that waited for a full buffer or for the end would see those bytes
// only after a guard of five minutes, which `waited_for_more` then tells.
void send_the_rest_once_handed_on(int end, const std::atomic<bool>& handed_on, std::atomic<bool>& waited_for_more) {
    const auto guard = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (!handed_on && std::chrono::steady_clock::now() < guard)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    waited_for_more = !handed_on;
    EXPECT_EQ(write(end, "abcde", 5), 5);
    close(end);
}

TEST(ByteSource, APipeGivesWhatHasArrivedWithoutWaitingForMoreOrForTheEnd) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    std::FILE* input = fdopen(ends[0], "rb");
    ASSERT_NE(input, nullptr);
    ByteSource source(input);
    ASSERT_TRUE(source.allocated());

    // The writer sends ten bytes, then the rest once the source has handed them on.
    std::atomic<bool> handed_on{false};
    std::atomic<bool> waited_for_more{false};
    std::thread writer([&] {
        EXPECT_EQ(write(ends[1], "0123456789", 10), 10);
        send_the_rest_once_handed_on(ends[1], handed_on, waited_for_more);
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

// A pipe the caller has read a byte from through stdio, which took what had arrived: the source
// hands on the rest of those bytes without asking stdio for more than it holds (which would wait
// for a whole buffer or the end while the writer waits for the reader).
TEST(ByteSource, BytesStdioReadAheadFromAPipeComeWithoutWaitingForMore) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    std::FILE* input = fdopen(ends[0], "rb");
    ASSERT_NE(input, nullptr);
    ASSERT_EQ(write(ends[1], "0123456789", 10), 10);
    ASSERT_EQ(std::fgetc(input), '0');
    ByteSource source(input);
    std::atomic<bool> handed_on{false};
    std::atomic<bool> waited_for_more{false};
    std::thread writer([&] { send_the_rest_once_handed_on(ends[1], handed_on, waited_for_more); });
    ASSERT_TRUE(source.refill());
    handed_on = true;
    EXPECT_EQ(bytes_of(source), "123456789");
    std::string rest;
    while (source.refill()) rest += bytes_of(source);
    writer.join();
    EXPECT_EQ(rest, "abcde");
    EXPECT_FALSE(waited_for_more);
    EXPECT_FALSE(source.failed);
    std::fclose(input);
}

std::atomic<bool> signal_taken{false};
extern "C" void note_the_signal(int) { signal_taken = true; }

// A signal that interrupts the read (its handler installed without SA_RESTART, as a program may)
// is not a read error: the source reads again.
TEST(ByteSource, AReadInterruptedByASignalIsTriedAgain) {
    // The emulator's own system calls stand where the kernel tells which call the thread waits in.
    if (tovix_test::UNDER_EMULATOR) GTEST_SKIP() << tovix_test::EMULATOR_SKIP;
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    std::FILE* input = fdopen(ends[0], "rb");
    ASSERT_NE(input, nullptr);
    struct sigaction action {};
    action.sa_handler = note_the_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    struct sigaction before {};
    ASSERT_EQ(sigaction(SIGUSR1, &action, &before), 0);
    ByteSource source(input);
    std::atomic<long> reader_tid{0};
    bool refilled = false;
    std::thread reader([&] {
        reader_tid = static_cast<long>(syscall(SYS_gettid));
        refilled = source.refill();
    });
    const pthread_t reader_thread = reader.native_handle();
    // Until the reader waits in read (system call 0 on x86-64, 63 on aarch64: the number is read
    // from the kernel's own record of the call the thread waits in).
    const auto in_read = [&] {
        const long tid = reader_tid.load();
        if (tid == 0) return false;
        std::ifstream call("/proc/self/task/" + std::to_string(tid) + "/syscall");
        long number = -1;
        return static_cast<bool>(call >> number) && number == SYS_read;
    };
    while (!in_read()) std::this_thread::yield();
    signal_taken = false;
    ASSERT_EQ(pthread_kill(reader_thread, SIGUSR1), 0);
    // The handler runs once the read has returned, interrupted, with nothing in the pipe; then the
    // bytes come.
    while (!signal_taken) std::this_thread::yield();
    EXPECT_EQ(write(ends[1], "xyz", 3), 3);
    close(ends[1]);
    reader.join();
    sigaction(SIGUSR1, &before, nullptr);
    EXPECT_TRUE(refilled);
    EXPECT_EQ(bytes_of(source), "xyz");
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
