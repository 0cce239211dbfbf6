#pragma once

#include <cerrno>
#include <cstddef>

#include <sys/types.h>

// Reads and writes whole buffers, going on after a signal interrupts a call. The calls go through a
// table that a test may replace, so that a failing disk can be played where the kernel cannot fail on
// demand.
namespace FileIo {
struct Calls {
    ssize_t (*read)(int fd, void* buffer, std::size_t size);
    ssize_t (*pread)(int fd, void* buffer, std::size_t size, off_t offset);
    ssize_t (*write)(int fd, const void* buffer, std::size_t size);
};
// The system's own calls.
const Calls& systemCalls();
// Replaces the calls used from now on (systemCalls() to go back); returns the previous ones. Safe while
// other threads read and write: each call goes through the whole table it finds, old or new.
Calls setCalls(const Calls& calls);

// Calls call() again for as long as it fails with EINTR.
template <typename Call> auto retryInterrupted(Call call) {
    for (;;) {
        const auto result = call();
        if (!(result == -1 && errno == EINTR))
            return result;
    }
}

// Reads until size bytes or the end of the file: the bytes read, or -1 with errno set.
ssize_t readFull(int fd, void* buffer, std::size_t size);
// The same at offset, without moving the file position.
ssize_t preadFull(int fd, void* buffer, std::size_t size, off_t offset);
// Writes all size bytes; false with errno set otherwise (EIO for a write that takes nothing).
bool writeAll(int fd, const void* data, std::size_t size);
} // namespace FileIo
