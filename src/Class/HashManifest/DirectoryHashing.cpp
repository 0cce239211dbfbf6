/*
 * Collects files with their digests and folders by relative path, then works out two hashes for
 * each folder from the bottom of the tree up. compute() first completes the set of folders with
 * their ancestors, then gives each file's hashes to its parent, and last hashes the folders
 * deepest first, each handing its result on to its own parent. Nothing is hashed while entries are
 * added, so they may come in any order.
 */
#include "DirectoryHashing.h"

#include <algorithm>
#include <vector>

namespace {
std::string parentOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The hash of the digests' raw bytes, taken in the order of their hex texts (the order of the bytes).
Xxh128Digest hashOfSorted(std::vector<Xxh128Digest> digests) {
    // Sorting makes the result independent of the order in which the children were gathered.
    std::sort(digests.begin(), digests.end());
    Xxh128Hasher hasher;
    for (const auto& digest : digests)
        hasher.update(digest.data(), digest.size());
    return hasher.digest();
}

Xxh128Digest namedHash(const std::string& name, const Xxh128Digest& digest) {
    Xxh128Hasher hasher;
    hasher.update(name);
    hasher.update(digest.data(), digest.size());
    return hasher.digest();
}

struct Children {
    std::vector<Xxh128Digest> contents;
    std::vector<Xxh128Digest> structures;
};
} // namespace

void DirectoryHashing::addFile(std::string_view relativePath, const Xxh128Digest& digest) {
    files_[std::string(relativePath)] = digest;
}

void DirectoryHashing::addFolder(std::string_view relativePath) {
    folders_.emplace(relativePath);
}

std::map<std::string, DirectoryHashes> DirectoryHashing::compute() const {
    std::set<std::string> allFolders{""};
    const auto addWithAncestors = [&](std::string folder) {
        // The walk up ends at the first folder already in the set, since that one's ancestors went
        // in with it. "a/b/c" adds "a/b/c", "a/b" and "a"; "a/b/d" after it adds only itself.
        while (!folder.empty() && allFolders.insert(folder).second)
            folder = parentOf(folder);
    };
    for (const auto& folder : folders_)
        addWithAncestors(folder);
    for (const auto& [path, digest] : files_)
        addWithAncestors(parentOf(path));

    std::map<std::string, Children> children;
    for (const auto& [path, digest] : files_) {
        auto& siblings = children[parentOf(path)];
        siblings.contents.push_back(digest);
        siblings.structures.push_back(namedHash(nameOf(path), digest));
    }
    // A folder's path is longer than its parent's, so the longest paths are done first and every
    // folder's children are complete when it comes.
    std::vector<std::string> deepestFirst(allFolders.begin(), allFolders.end());
    std::stable_sort(deepestFirst.begin(), deepestFirst.end(),
                     [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    std::map<std::string, DirectoryHashes> result;
    for (const auto& folder : deepestFirst) {
        // A folder without children gets an empty entry here, and so the hash of no input.
        const Children& own = children[folder];
        const DirectoryHashes hashes{hashOfSorted(own.contents), hashOfSorted(own.structures)};
        result[folder] = hashes;
        // The root is its own parentOf, so it must not be handed on as a child.
        if (!folder.empty()) {
            auto& siblings = children[parentOf(folder)];
            siblings.contents.push_back(hashes.content);
            siblings.structures.push_back(namedHash(nameOf(folder), hashes.structure));
        }
    }
    return result;
}
