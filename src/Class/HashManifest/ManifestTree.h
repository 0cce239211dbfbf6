#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The regular files and folders under a root as a manifest sees them: relative paths with "/" between
// names, entries with an ignored name left out with everything under them, links never followed.
struct ManifestTreeFile {
    std::string relativePath;
    std::int64_t size = 0;
};

struct ManifestTreeListing {
    std::vector<ManifestTreeFile> files; // in the order of their paths
    std::vector<std::string> folders;    // the same
    std::vector<std::string> unreadable; // folders that could not be listed
};

namespace ManifestTree {
ManifestTreeListing list(const std::string& root, const std::vector<std::string>& ignoredNames);
} // namespace ManifestTree
