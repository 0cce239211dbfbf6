/*
 * Walks a folder tree with its own stack of pending relative paths, so deep nesting does not use
 * up the call stack. Each folder is read to its end before another is taken, and the subfolders it
 * yields go onto the stack. The order of visits is arbitrary, hence the sorting at the end.
 */
#include "ManifestTree.h"

#include <algorithm>
#include <cstring>

#include <dirent.h>
#include <sys/stat.h>

namespace {
std::string joined(const std::string& parent, const std::string& name) {
    return parent.empty() ? name : parent + "/" + name;
}
} // namespace

namespace ManifestTree {
ManifestTreeListing list(const std::string& root, const std::vector<std::string>& ignoredNames) {
    ManifestTreeListing listing;
    // The empty path stands for the root itself, so a root that cannot be opened is reported as
    // "".
    std::vector<std::string> pending{""};
    while (!pending.empty()) {
        // Moved out before the pop, because the pushes below may reallocate the vector.
        const std::string folder = std::move(pending.back());
        pending.pop_back();
        const std::string folderPath = folder.empty() ? root : root + "/" + folder;
        DIR* dir = ::opendir(folderPath.c_str());
        if (!dir) {
            listing.unreadable.push_back(folder);
            continue;
        }
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "." || name == ".." ||
                std::find(ignoredNames.begin(), ignoredNames.end(), name) != ignoredNames.end())
                continue;
            const std::string relative = joined(folder, name);
            struct stat status {};
            // lstat describes a link itself, so a link is neither folder nor regular file and
            // drops out; the walk cannot loop through one.
            if (::lstat((folderPath + "/" + name).c_str(), &status) != 0)
                continue;
            if (S_ISDIR(status.st_mode)) {
                listing.folders.push_back(relative);
                pending.push_back(relative);
            } else if (S_ISREG(status.st_mode)) {
                listing.files.push_back({relative, static_cast<std::int64_t>(status.st_size)});
            }
        }
        ::closedir(dir);
    }
    // Plain byte order of the whole path: "a-b/x" comes before "a/x", since "-" is below "/".
    std::sort(listing.files.begin(), listing.files.end(),
              [](const auto& a, const auto& b) { return a.relativePath < b.relativePath; });
    std::sort(listing.folders.begin(), listing.folders.end());
    std::sort(listing.unreadable.begin(), listing.unreadable.end());
    return listing;
}
} // namespace ManifestTree
