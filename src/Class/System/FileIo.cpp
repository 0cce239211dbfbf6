#include "FileIo.h"

#include <atomic>
#include <forward_list>
#include <mutex>

#include <unistd.h>

namespace {
ssize_t systemRead(int fd, void* buffer, std::size_t size) {
    return ::read(fd, buffer, size);
}
ssize_t systemPread(int fd, void* buffer, std::size_t size, off_t offset) {
    return ::pread(fd, buffer, size, offset);
}
ssize_t systemWrite(int fd, const void* buffer, std::size_t size) {
    return ::write(fd, buffer, size);
}

constexpr FileIo::Calls kSystemCalls{systemRead, systemPread, systemWrite};
// The table in use is swapped whole, and a table once set is never changed or freed: a reader on another
// thread may still be calling through the one it loaded.
std::atomic<const FileIo::Calls*> current{&kSystemCalls};
std::mutex tablesMutex;
std::forward_list<FileIo::Calls> tablesSet;

const FileIo::Calls& currentCalls() {
    return *current.load(std::memory_order_acquire);
}
} // namespace

namespace FileIo {
const Calls& systemCalls() {
    return kSystemCalls;
}

Calls setCalls(const Calls& calls) {
    std::lock_guard lock(tablesMutex);
    const Calls* table = &calls == &kSystemCalls ? &kSystemCalls : &tablesSet.emplace_front(calls);
    return *current.exchange(table, std::memory_order_acq_rel);
}

namespace {
// Reads until size bytes are in or the end comes; readSome(bytes, count, done) reads once at done.
template <typename ReadSome> ssize_t fill(void* buffer, std::size_t size, ReadSome readSome) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    std::size_t total = 0;
    while (total < size) {
        // Asks only for what is left: with size 10 and a first read of 4, the next asks for 6
        // bytes at index 4.
        const ssize_t n = retryInterrupted([&] { return readSome(bytes + total, size - total, total); });
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        total += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(total);
}
} // namespace

ssize_t readFull(int fd, void* buffer, std::size_t size) {
    const Calls& calls = currentCalls();
    return fill(buffer, size,
                [&](void* at, std::size_t count, std::size_t) { return calls.read(fd, at, count); });
}

ssize_t preadFull(int fd, void* buffer, std::size_t size, off_t offset) {
    const Calls& calls = currentCalls();
    return fill(buffer, size, [&](void* at, std::size_t count, std::size_t done) {
        return calls.pread(fd, at, count, offset + static_cast<off_t>(done));
    });
}

bool writeAll(int fd, const void* data, std::size_t size) {
    const Calls& calls = currentCalls();
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ssize_t n = retryInterrupted([&] { return calls.write(fd, bytes, size); });
        if (n < 0)
            return false;
        if (n == 0) {
            errno = EIO;
            return false;
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}
} // namespace FileIo
