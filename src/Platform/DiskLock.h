#pragma once

#include "Result.h"

#include "DiskUtil/BlockDisk.h"

#include <string>

// An exclusive flock that keeps a second erase or partitioning of one disk from coming between the steps
// of this one. It is let go at destruction.
class DiskLock {
public:
    // On the whole disk's node, as udev and the standard partitioning tools take it; refused at once
    // while another program holds one.
    static Result<DiskLock> onNode(const std::string& node);
    // On a lock file named after the disk's device number under $XDG_RUNTIME_DIR, for a caller that may not
    // open the node; refused at once while another erase holds it. Without a runtime folder nothing is
    // locked.
    static Result<DiskLock> onRuntimeFile(const BlockDisk& disk);

    DiskLock(DiskLock&& other) noexcept;
    DiskLock& operator=(DiskLock&& other) noexcept;
    ~DiskLock();

private:
    explicit DiskLock(int fd) : fd_(fd) {}
    static Result<DiskLock> take(const std::string& path, int openFlags, const std::string& disk);

    int fd_ = -1;
};
