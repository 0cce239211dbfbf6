#include "FileCopy/WriteBehind.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
std::size_t openHandles() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}
} // namespace

TEST(WriteBehindTest, HandlesMayBeClosedAtOnceAndNoneIsLeftOpen) {
    TempDir dir;
    const std::size_t before = openHandles();
    constexpr int kFiles = 300; // more than a lane holds, so that start() also waits for its lane
    {
        WriteBehind writeBehind(2);
        for (int i = 0; i < kFiles; ++i) {
            const std::string content = "file " + std::to_string(i);
            const int fd = ::open((dir / std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
            // Destination 2 has no lane of its own: the write-out is started at once.
            writeBehind.start(static_cast<std::size_t>(i % 3), fd, 0, 0);
            ::close(fd);
        }
    }
    EXPECT_EQ(openHandles(), before);
    for (int i = 0; i < kFiles; ++i)
        EXPECT_EQ(readFile(dir / std::to_string(i)), "file " + std::to_string(i));
}
