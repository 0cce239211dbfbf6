#pragma once

#include "FileCopy/FileIdentity.h"

#include <map>
#include <string>
#include <vector>

#include <sys/stat.h>

// The copies a run has named in the folders of one destination, so that a name the destination takes for
// one of them (a disk that does not tell upper and lower case apart: "img.jpg" is "IMG.JPG") is found
// before it is written over. The destination decides what is the same name: a name is looked up and what
// it refers to is compared with these copies, never its spelling. Used by one thread at a time (the
// destination's lane, or the copy's thread once the lane is idle).
class NamedCopies {
public:
    // numbersPerName: the file system gives a file a number per name it is looked up by (FUSE servers
    // commonly do), so a copy is known by its length and modification time instead.
    explicit NamedCopies(bool numbersPerName = false) : numbersPerName_(numbersPerName) {}

    bool numbersPerName() const { return numbersPerName_; }
    // copy: the named copy's attributes as its file system gives them.
    void add(const FileIdentity& folder, const std::string& name, const struct stat& copy);
    // The name of this run's copy in folder that existing is, or nullptr.
    const std::string* find(const FileIdentity& folder, const struct stat& existing) const;
    // The copy has left the folder for good: its names are forgotten.
    void leave(const FileIdentity& folder) { folders_.erase(key(folder)); }

private:
    struct Copy {
        std::string name;
        ino_t inode;
        off_t size;
        struct timespec modified;
    };
    static std::pair<dev_t, ino_t> key(const FileIdentity& folder) { return {folder.device, folder.inode}; }

    bool numbersPerName_;
    std::map<std::pair<dev_t, ino_t>, std::vector<Copy>> folders_;
};
