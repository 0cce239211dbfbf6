/*
 * Sends four reads through one batch in two orders, then checks every byte count and the bytes
 * behind it. A read owns one 8192-byte slice of a shared buffer, and that slice's address tells
 * afterwards which read it is, since positions differ between the rounds.
 */
#include "FileCopy/ReadBackBatch.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
// The temporary stream is destroyed at the end of its statement, so the data is flushed before the
// file is opened again.
int writeAndOpen(const fs::path& path, const std::string& data) {
    std::ofstream(path, std::ios::binary) << data;
    return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

// The pattern repeats every 23 characters, which does not divide 8192, so a wrong offset shows:
// 16384 % 23 is 8, and the tail starts with 'i', not 'a'.
std::string text(std::size_t size, char first) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>(first + i % 23);
    return s;
}
} // namespace

TEST(ReadBackBatchTest, EveryReadGetsItsOwnRangeEndAndErrorWhateverTheKernelTakes) {
    TempDir dir;
    const std::string longer = text(20000, 'a');
    const std::string shorter = text(3000, 'A');
    const int fds[] = {writeAndOpen(dir.path() / "long", longer), writeAndOpen(dir.path() / "short", shorter),
                       writeAndOpen(dir.path() / "empty", "")};
    for (const int fd : fds)
        ASSERT_GE(fd, 0);
    std::vector<unsigned char> buffers(4 * 8192, 0);
    const auto buffer = [&](int i) { return buffers.data() + i * 8192; };
    // The tail asks for 8192 bytes but only 20000 - 16384 = 3616 remain.
    const ReadBackBatch::Read tail{fds[0], buffer(0), 8192, 16384}, refused{-1, buffer(1), 8192, 0},
        whole{fds[1], buffer(2), 8192, 0}, empty{fds[2], buffer(3), 8192, 0};

    ReadBackBatch batch(4);
    // A handle the kernel refuses among good ones, after one (part of the batch taken) and first (none
    // taken): every other read is done all the same.
    for (auto reads : {std::vector{tail, refused, whole, empty}, std::vector{refused, tail, whole, empty}}) {
        // Bytes left from the first round would otherwise satisfy the second.
        std::fill(buffers.begin(), buffers.end(), 0);
        batch.run(reads);
        for (const auto& read : reads) {
            if (read.buffer == tail.buffer) {
                EXPECT_EQ(read.result, 20000 - 16384);
                EXPECT_EQ(std::memcmp(read.buffer, longer.data() + 16384, 20000 - 16384), 0);
            } else if (read.buffer == refused.buffer) {
                EXPECT_EQ(read.result, -1);
                EXPECT_EQ(read.error, EBADF);
            } else if (read.buffer == whole.buffer) {
                EXPECT_EQ(read.result, 3000);
                EXPECT_EQ(std::memcmp(read.buffer, shorter.data(), 3000), 0);
            } else {
                EXPECT_EQ(read.result, 0);
            }
        }
    }
    for (const int fd : fds)
        ::close(fd);
}
