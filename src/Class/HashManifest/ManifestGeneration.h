#pragma once

#include "DirectoryHashing.h"
#include "Xxh128Hasher.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// How a file's hash came to be: hashed from the bytes read for the copy, confirmed by a read-back that
// matched, or a read-back that did not.
enum class HashAction { original, verified, failed };
std::string_view hashActionName(HashAction action);
std::optional<HashAction> hashActionNamed(std::string_view name);

struct ManifestFile {
    std::string relativePath; // names joined with "/", from the destination root
    std::int64_t size = 0;
    std::chrono::sys_seconds lastModification{};
    Xxh128Digest xxh128{};
    HashAction action = HashAction::original;
    std::chrono::sys_seconds hashDate{};
};

// Who wrote a generation, and when.
struct ManifestCreator {
    std::chrono::sys_seconds creationDate{};
    std::string hostName;
    std::string toolName;
    std::string toolVersion;
};

// The files of one run for one destination root: one generation of that root's manifest history. The
// copy engine adds each file as it is hashed, from any thread; the generation is written at the end.
class ManifestGeneration {
public:
    // The name of the folder that holds a manifest history; no folder of this name is ever listed.
    static constexpr std::string_view kManifestFolder = "ascmhl";

    explicit ManifestGeneration(ManifestCreator creator);

    // False, and nothing added, for a path that is not relative, names "." or "..", has an empty name, lies
    // in a manifest folder, or is not UTF-8 text without control characters. A path added again replaces its
    // entry.
    bool addFile(std::string_view relativePath, std::int64_t size, std::chrono::sys_seconds lastModification,
                 const Xxh128Digest& digest, HashAction action);
    // A folder of the copy that may hold no listed file.
    bool addFolder(std::string_view relativePath);

    const ManifestCreator& creator() const { return creator_; }
    // Names left out of the tree, wherever they stand; the manifest folder always.
    std::vector<std::string> ignorePatterns() const;
    void setIgnorePatterns(std::vector<std::string> patterns);
    // The files in the order of their paths.
    std::vector<ManifestFile> files() const;
    std::vector<std::string> folders() const;
    // Every folder's hashes by relative path, the root's under "".
    std::map<std::string, DirectoryHashes> directoryHashes() const;

    static bool isListablePath(std::string_view relativePath);

private:
    const ManifestCreator creator_;
    mutable std::mutex mutex_;
    std::vector<std::string> ignorePatterns_{std::string(kManifestFolder)};
    std::map<std::string, ManifestFile> files_;
    std::vector<std::string> folders_;
};
