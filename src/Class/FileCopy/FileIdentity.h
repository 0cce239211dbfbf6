#pragma once

#include <sys/stat.h>
#include <sys/types.h>

// A file or folder as its file system knows it, whatever its name: device and inode.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
    static FileIdentity of(const struct stat& st) { return {st.st_dev, st.st_ino}; }
};
