#include "System/FileIo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include <unistd.h>

namespace {
std::atomic<int> playedReads{0};

ssize_t countedRead(int fd, void* buffer, std::size_t size) {
    ++playedReads;
    return ::read(fd, buffer, size);
}
} // namespace

// A test installs its calls while the engine's threads may still read and write (a lane ending, a worker
// being stopped): every read goes through one whole table, the old or the new one, and gets its bytes.
// Run under ThreadSanitizer this also shows that the swap is no data race.
TEST(FileIoTest, CallsReplacedWhileAnotherThreadReadsAreSwappedWhole) {
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    constexpr int kReads = 2000;
    std::atomic<int> good{0};
    std::atomic<bool> reading{true};
    std::thread reader([&] {
        char byte = 0;
        for (int i = 0; i < kReads; ++i) {
            if (FileIo::readFull(pipeFds[0], &byte, 1) == 1 && byte == static_cast<char>(i))
                ++good;
            else
                break;
        }
        reading = false;
    });
    FileIo::Calls counted = FileIo::systemCalls();
    counted.read = countedRead;
    for (int i = 0; i < kReads; ++i) {
        FileIo::setCalls(i % 2 ? FileIo::systemCalls() : counted);
        const char byte = static_cast<char>(i);
        ASSERT_TRUE(FileIo::writeAll(pipeFds[1], &byte, 1));
        // One byte at a time, so that the reader's calls fall on both sides of the swaps.
        while (good.load() <= i && reading.load())
            std::this_thread::yield();
    }
    reader.join();
    const FileIo::Calls previous = FileIo::setCalls(FileIo::systemCalls());
    EXPECT_EQ(good.load(), kReads);
    EXPECT_GT(playedReads.load(), 0);
    EXPECT_EQ(previous.read, FileIo::systemCalls().read);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
}
