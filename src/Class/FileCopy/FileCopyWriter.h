#pragma once

#include "FileCopy/FileIdentity.h"
#include "FileCopy/NamedCopies.h"
#include "System/ExtendedAttributes.h"
#include "System/FileHandle.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

// Files are read and written in chunks of this size.
inline constexpr std::size_t kFileCopyChunkSize = 1048576;

// Where a file goes on one destination: an open folder (not owned) and the file's name in it.
struct FileCopyTarget {
    int dirFd = -1; // -1 when the folder is not available on this destination
    std::string name;
    FileIdentity folder; // the folder's identity where the walk knows it; all zero otherwise
};

// Names of this process's temporary files: ".ulvane-PID-N.part". Safe to use from several threads.
class TemporaryNames {
public:
    TemporaryNames();
    std::string next();
    // True when name is a temporary file of a process that no longer runs (never this one's).
    bool isLeftover(const std::string& name) const;

private:
    pid_t processId_;
    std::atomic<unsigned long long> counter_{0};
};

// One copy of a source file being written to one destination folder: unnamed (O_TMPFILE) where the file
// system can, otherwise under a temporary name created exclusively, and given its final name only once
// whole. Whatever is discarded or left when the writer goes leaves nothing behind.
class FileCopyWriter {
public:
    FileCopyWriter(std::size_t root, FileCopyTarget target, TemporaryNames& names);
    ~FileCopyWriter() { discard(); }
    FileCopyWriter(FileCopyWriter&& other) noexcept;
    FileCopyWriter& operator=(FileCopyWriter&&) = delete;

    // unnamedFiles is the destination's: cleared once its file system turns out to have no unnamed files.
    bool create(mode_t mode, bool& unnamedFiles);
    // Takes an unnamed file made ahead of time in the target's folder (createUnnamed) instead of creating.
    void adopt(FileHandle unnamed);
    // An unnamed file in the folder with the permission bits of mode, or none with errno set.
    static FileHandle createUnnamed(int dirFd, mode_t mode);
    bool write(const unsigned char* data, std::size_t size);
    // Owner, bits and times of attributes, the flush of what the file system held back, then the final
    // name; a link or folder in the way is refused, and so is a copy this run named (clashesWith gets its
    // name), which named keeps. stillMounted is asked right before the name is given.
    bool finish(const struct stat& attributes, const std::function<bool()>& stillMounted,
                const std::string& rootPath, NamedCopies& named);
    void discard();
    // Closes the named copy; where the close fails, the name is taken away again (false).
    bool closeNamed(const std::string& rootPath);

    std::size_t root() const { return root_; }
    int fd() const { return fd_.get(); }
    const FileCopyTarget& target() const { return target_; }
    bool ok = false;
    std::string clashesWith; // the copy of this run that the final name is on the destination
    std::shared_ptr<const ExtendedAttributes> extended; // the source's, set by finish where there are any
    bool attributesRefused = false;                     // the destination keeps not all of them

    // Removes the temporary files that runs which died left in the folder; each is told to removed.
    static void removeLeftovers(int dirFd, const TemporaryNames& names,
                                const std::function<void(const std::string&)>& removed);

private:
    bool nameUnnamed(const std::string& name);
    FileIdentity folderIdentity() const;

    std::size_t root_;
    FileCopyTarget target_;
    TemporaryNames* names_;
    FileHandle fd_;
    std::string temporaryName_;
    struct stat named_ {}; // the copy as it was given its name
};
