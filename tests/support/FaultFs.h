#pragma once

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

struct fuse;

// A FUSE file system over a folder of the test's own that fails on demand what network and FUSE file
// systems fail late: the flush when a file is closed (EIO), writes that are taken and dropped, and a
// folder's listing that breaks off part-way. It is served by a thread of the test and mounted for as
// long as it lives, in the calling thread's mount namespace (root and /dev/fuse needed; unusable() says
// why not). Extended attributes are not offered, as on many such file systems.
class FaultFs {
public:
    struct Faults {
        std::atomic<bool> failFlush{false};
        std::atomic<bool> dropWrites{false};
        // A listing gives this many entries (no "." and ".."), then fails with EIO; -1 never.
        std::atomic<int> listingBreaksAfter{-1};
    };

    FaultFs(const std::filesystem::path& backing, const std::filesystem::path& mountPoint);
    ~FaultFs();
    FaultFs(const FaultFs&) = delete;
    FaultFs& operator=(const FaultFs&) = delete;

    const std::optional<std::string>& unusable() const { return unusable_; }
    const std::filesystem::path& mountPoint() const { return mountPoint_; }
    std::string backingPath(const char* path) const { return backing_.string() + path; }

    Faults faults;

private:
    std::filesystem::path backing_;
    std::filesystem::path mountPoint_;
    fuse* fuse_ = nullptr;
    bool mounted_ = false;
    std::thread server_;
    std::optional<std::string> unusable_;
};
