#pragma once

#include "System/FileHandle.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>

class TaskLane;

// Looks at the next few entries of a source folder while the current one is being copied: their
// attributes, whether the copy leaves them out, and for a regular file an open handle, with the kernel
// asked to read its data. The source disk then keeps reading while the copy writes to the destinations
// (the kernel's own read-ahead stays within one file), and the copy's thread, which has the writes of
// every destination to do, finds each file ready to read. Only regular files are opened, without
// blocking and never through a link; nothing is read here, the data land in the page cache where the
// copy's own read finds them.
class SourcePrefetch {
public:
    // One entry as the lane found it.
    struct Entry {
        bool exists = false; // attributes could be read (not following a link)
        struct stat attributes {};
        bool skipped = false; // the skip rule leaves it out
        FileHandle file;      // a regular file, opened for reading; none where it is not or could not be
        struct stat opened {}; // the open file's own attributes
    };
    // Whether the copy leaves an entry out; called on the lane's thread.
    using SkipRule = std::function<bool(const std::string& path, const struct stat* attributes)>;

    // The entry names[index] of the open folder folderPath is about to be copied: makes sure the entries
    // after it are looked at. With a lane, that is done on the lane's thread, on a handle of the folder of
    // its own, half a window of entries at a time: opening a file costs the copy's thread more than
    // writing it. Without one, the files are only asked for, here and now.
    void before(int folderFd, const std::vector<std::string>& names, std::size_t index,
                TaskLane* lane = nullptr, const std::string& folderPath = {}, const SkipRule& skip = nullptr);
    // names[index] as the lane found it, once the lane is done with it; nullptr where it has not come to
    // it yet (the caller then looks for itself). The entry is the caller's to take from.
    Entry* ready(std::size_t index, TaskLane& lane);
    // The entry name of the folder opened for reading without blocking and never through a link, if it
    // is a regular file once open (its attributes filled in); none otherwise, errno EINVAL where it is
    // something else.
    static FileHandle openRegular(int folderFd, const std::string& name, struct stat& attributes);

private:
    // How far ahead the source is read: enough files to keep the disk busy while the copy writes one,
    // and a bound on the bytes, so that the page cache holds little that is not needed soon.
    static constexpr std::size_t kFilesAhead = 8;
    static constexpr long long kBytesPerFile = 2 * 1048576;

    struct Batch {
        std::size_t first = 0; // index of entries[0]
        std::vector<Entry> entries;
        std::uint64_t ticket = 0;
    };

    static void hint(int folderFd, const std::string& name);
    static void look(int folderFd, const std::string& folderPath, const std::string& name,
                     const SkipRule& skip, Entry& entry);

    std::size_t next_ = 0;
    std::deque<std::shared_ptr<Batch>> batches_; // oldest first
};
