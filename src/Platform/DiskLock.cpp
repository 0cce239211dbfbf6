/*
 * Takes a non-blocking exclusive flock on a file descriptor and ties it to an object's lifetime.
 * Both public factories go through take(), which opens the file, locks it and hands the descriptor
 * to a new object. Moves pass that descriptor on and leave -1 behind, so one object at a time
 * closes it and thereby lets the lock go.
 */
#include "DiskLock.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

Result<DiskLock> DiskLock::take(const std::string& path, int openFlags, const std::string& disk) {
    const int fd = ::open(path.c_str(), openFlags | O_CLOEXEC, 0600);
    if (fd < 0)
        return Result<DiskLock>::failure(path + " cannot be opened: " + std::strerror(errno) + ".");
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Kept before close(), which may overwrite errno.
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK)
            return Result<DiskLock>::failure(disk + " is being erased or partitioned by another program.");
        return Result<DiskLock>::failure(path + " cannot be locked: " + std::strerror(error) + ".");
    }
    return Result<DiskLock>::success(DiskLock(fd));
}

Result<DiskLock> DiskLock::onNode(const std::string& node) {
    return take(node, O_RDONLY, node);
}

Result<DiskLock> DiskLock::onRuntimeFile(const BlockDisk& disk) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // With no absolute runtime path the caller still gets a success, holding -1, which the
    // destructor skips.
    if (!runtime || runtime[0] != '/')
        return Result<DiskLock>::success(DiskLock(-1));
    // Device 8:16 gives "ulvane-erase-8:16.lock".
    const std::string path = std::string(runtime) + "/ulvane-erase-" + std::to_string(disk.device.major) +
                             ":" + std::to_string(disk.device.minor) + ".lock";
    return take(path, O_RDWR | O_CREAT | O_NOFOLLOW, disk.node);
}

DiskLock::DiskLock(DiskLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

DiskLock& DiskLock::operator=(DiskLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

DiskLock::~DiskLock() {
    if (fd_ >= 0)
        ::close(fd_);
}
