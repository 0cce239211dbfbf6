#pragma once

#include <cstddef>
#include <string>
#include <vector>

class TaskLane;

// Asks the kernel to read the next few files of a source folder while the current one is being copied,
// so that the source disk keeps reading while the copy writes to the destinations. The kernel's own
// read-ahead stays within one file; with many small files the disk would otherwise wait for every file
// to be asked for. Only regular files are touched, opened without blocking; nothing is read here, and
// the data land in the page cache where the copy's own read finds them.
class SourcePrefetch {
public:
    // The entry names[index] of the open folder is about to be copied: makes sure the files after it
    // are asked for. Entries are opened relative to the folder, never through a link. With a lane, the
    // asking is done on the lane's thread, on a handle of the folder of its own, half a window of files
    // at a time: opening a file and asking for it costs the copy's thread more than writing it.
    void before(int folderFd, const std::vector<std::string>& names, std::size_t index,
                TaskLane* lane = nullptr);

private:
    // How far ahead the source is read: enough files to keep the disk busy while the copy writes one,
    // and a bound on the bytes, so that the page cache holds little that is not needed soon.
    static constexpr std::size_t kFilesAhead = 8;
    static constexpr long long kBytesPerFile = 2 * 1048576;

    static void hint(int folderFd, const std::string& name);

    std::size_t next_ = 0;
};
