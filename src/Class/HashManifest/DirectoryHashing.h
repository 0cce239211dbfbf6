#pragma once

#include "Xxh128Hasher.h"

#include <map>
#include <set>
#include <string>
#include <string_view>

// The two hashes of a folder in a hash manifest. content: the hash of its children's content hashes
// (raw bytes, in the order of their hex texts). structure: the same over one hash per child, that of
// the child's name followed by the child's content hash (a file) or structure hash (a folder). A folder
// without children has the hash of no input for both.
struct DirectoryHashes {
    Xxh128Digest content{};
    Xxh128Digest structure{};
};

// The folders of a tree given by its files and folders, as relative paths with "/" between names.
class DirectoryHashing {
public:
    void addFile(std::string_view relativePath, const Xxh128Digest& digest);
    // A folder with no files in it (the folders above a file are known from its path).
    void addFolder(std::string_view relativePath);

    // Every folder's hashes by relative path, the root's under "".
    std::map<std::string, DirectoryHashes> compute() const;

private:
    std::map<std::string, Xxh128Digest> files_;
    std::set<std::string> folders_;
};
