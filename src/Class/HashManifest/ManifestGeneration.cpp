/*
 * Gathers the files and folders of one manifest generation and gives them out as lists or as
 * folder hashes. Paths pass isListablePath before they are stored, so the readers need not check
 * them again. Each method here that touches the files, folders or ignore patterns holds mutex_,
 * and the getters return copies, which stay valid while other threads go on adding.
 */
#include "ManifestGeneration.h"

#include "System/TextEncoding.h"

#include <algorithm>

std::string_view hashActionName(HashAction action) {
    switch (action) {
    case HashAction::original:
        return "original";
    case HashAction::verified:
        return "verified";
    case HashAction::failed:
        return "failed";
    }
    // Reached only by a value that is none of the enumerators.
    return "failed";
}

std::optional<HashAction> hashActionNamed(std::string_view name) {
    // Searches through hashActionName, so that the two directions cannot disagree on a name.
    for (const auto action : {HashAction::original, HashAction::verified, HashAction::failed}) {
        if (hashActionName(action) == name)
            return action;
    }
    return std::nullopt;
}

ManifestGeneration::ManifestGeneration(ManifestCreator creator) : creator_(std::move(creator)) {}

bool ManifestGeneration::isListablePath(std::string_view relativePath) {
    // XML carries only UTF-8 text without control characters, so a name that is not such text cannot be
    // listed.
    if (relativePath.empty() || !TextEncoding::isValidUtf8(relativePath) ||
        std::any_of(relativePath.begin(), relativePath.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
        return false;
    std::size_t start = 0;
    for (;;) {
        const auto slash = relativePath.find('/', start);
        const auto name = relativePath.substr(start, slash == std::string_view::npos ? slash : slash - start);
        // An empty name comes from a slash at either end or a double one: "/a", "a/" and "a//b"
        // are all refused, as is "a/../b".
        if (name.empty() || name == "." || name == "..")
            return false;
        // Refused at any depth, not just directly under the root.
        if (name == kManifestFolder)
            return false;
        if (slash == std::string_view::npos)
            return true;
        start = slash + 1;
    }
}

bool ManifestGeneration::addFile(std::string_view relativePath, std::int64_t size,
                                 std::chrono::sys_seconds lastModification, const Xxh128Digest& digest,
                                 HashAction action) {
    if (!isListablePath(relativePath) || size < 0)
        return false;
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    std::lock_guard lock(mutex_);
    // A path added again replaces its earlier entry, with a new time of hashing.
    files_[std::string(relativePath)] =
        ManifestFile{std::string(relativePath), size, lastModification, digest, action, now};
    return true;
}

bool ManifestGeneration::addFolder(std::string_view relativePath) {
    if (!isListablePath(relativePath))
        return false;
    std::lock_guard lock(mutex_);
    // Repeats are kept here; folders() drops them when it is asked.
    folders_.emplace_back(relativePath);
    return true;
}

std::vector<std::string> ManifestGeneration::ignorePatterns() const {
    std::lock_guard lock(mutex_);
    return ignorePatterns_;
}

void ManifestGeneration::setIgnorePatterns(std::vector<std::string> patterns) {
    // The manifest folder is put first unless the caller already names it, so a set list cannot be
    // without it.
    if (std::find(patterns.begin(), patterns.end(), kManifestFolder) == patterns.end())
        patterns.insert(patterns.begin(), std::string(kManifestFolder));
    std::lock_guard lock(mutex_);
    ignorePatterns_ = std::move(patterns);
}

std::vector<ManifestFile> ManifestGeneration::files() const {
    std::lock_guard lock(mutex_);
    std::vector<ManifestFile> files;
    files.reserve(files_.size());
    for (const auto& [path, file] : files_)
        files.push_back(file);
    return files;
}

std::vector<std::string> ManifestGeneration::folders() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> folders = folders_;
    // unique drops only neighbours that are equal, so the sort has to come first.
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    return folders;
}

std::map<std::string, DirectoryHashes> ManifestGeneration::directoryHashes() const {
    DirectoryHashing hashing;
    {
        // Files and folders are copied under one lock, so they belong to the same moment; the
        // hashing runs after it is released and keeps no adding thread waiting.
        std::lock_guard lock(mutex_);
        for (const auto& [path, file] : files_)
            hashing.addFile(path, file.xxh128);
        for (const auto& folder : folders_)
            hashing.addFolder(folder);
    }
    return hashing.compute();
}
