/*
 * Ties a file descriptor to one owner at a time, with -1 standing for none.
 */
#pragma once

#include <utility>

#include <unistd.h>

// Owns one file descriptor and closes it when it goes; moved, never copied.
class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(int fd) : fd_(fd) {}
    ~FileHandle() { reset(); }
    FileHandle(FileHandle&& other) noexcept : fd_(other.release()) {}
    FileHandle& operator=(FileHandle&& other) noexcept {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    explicit operator bool() const { return valid(); }
    // The caller must close the returned descriptor; the handle is left at -1, so its destructor
    // closes nothing.
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd = -1) {
        // Descriptor 0 is a valid one and is closed too.
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};
