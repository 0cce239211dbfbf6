#pragma once

#include "ManifestGeneration.h"
#include "Xxh128Hasher.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

// What a check found for one file: listed but gone, listed with another size or hash, listed but not
// readable, or there but not listed.
struct ManifestCheckFinding {
    enum class Kind { missing, changedSize, changedHash, unreadable, added };
    Kind kind;
    std::string relativePath;
    std::string detail; // the sizes, the hashes or the error
};

struct ManifestCheckReport {
    std::vector<ManifestCheckFinding> findings; // in the order of their paths
    std::int64_t listedFiles = 0;
    std::int64_t matchingFiles = 0;
    // A stop came before every listed file was read; the report holds what was found until then.
    bool stopped = false;
    bool allMatch() const { return findings.empty() && !stopped; }
    std::int64_t count(ManifestCheckFinding::Kind kind) const;
};

struct ManifestCheckProgress {
    std::int64_t bytesDone = 0;
    std::int64_t bytesTotal = 0;
    std::int64_t filesDone = 0;
    std::int64_t filesTotal = 0;
};

// A disk checked against the files its manifest lists: every listed file read again and its XXH3-128
// compared, and the tree looked through for files the manifest does not list.
namespace ManifestCheck {
using ProgressHandler = std::function<void(const ManifestCheckProgress&)>;

// A stop request is seen between chunks.
ManifestCheckReport run(const std::string& root, const std::vector<ManifestFile>& listed,
                        const std::vector<std::string>& ignoredNames, const ProgressHandler& progress = {},
                        std::stop_token stop = {});

// The XXH3-128 of the rest of an open file, read in chunks; nothing with errno set on a read error.
// onChunk is told the size of every chunk read and answers whether to go on (ECANCELED when not).
std::optional<Xxh128Digest> hashOfFile(int fd, const std::function<bool(std::size_t)>& onChunk = {});
} // namespace ManifestCheck
