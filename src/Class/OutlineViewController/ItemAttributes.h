#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What the file list needs to know about one item, read without following a final symbolic link.
struct ItemAttributes {
    enum class Type { regular, directory, symbolicLink, other };

    Type type = Type::other;
    std::uint64_t size = 0;
    unsigned permissions = 0;
    bool extensionHidden = false;
};

// The attributes of the item at path; absent when they cannot be read.
std::optional<ItemAttributes> attributesOfItem(const std::string& path);
// Whether the item at path (a final link not followed) has its extension hidden, read as the file list
// reads it; false when the flag cannot be read.
bool isExtensionHidden(const std::string& path);

// One opened folder: its entry names in listing order and each entry's attributes, read relative to the
// open folder so that neither the length nor the depth of the path matters. Never opens anything but a
// folder (no FIFO, device or symbolic link is ever opened).
class FolderReader {
public:
    explicit FolderReader(const std::string& path);
    ~FolderReader();
    FolderReader(const FolderReader&) = delete;
    FolderReader& operator=(const FolderReader&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    // The next entry name (bytes as stored, "." and ".." left out); absent at the end or on a read error.
    std::optional<std::string> nextName();
    // Attributes of an entry of this folder; fullPath is only used where the system has no call relative
    // to the open folder.
    std::optional<ItemAttributes> attributesOf(const std::string& name, const std::string& fullPath) const;

private:
    int fd_ = -1;
    void* dir_ = nullptr;
    bool hfsPlus_ = false;
};

// The entry names of the folder at path, in listing order; absent when it cannot be listed.
std::optional<std::vector<std::string>> contentsOfDirectory(const std::string& path);
// Whether path names an existing folder, following symbolic links.
bool isExistingFolder(const std::string& path);
