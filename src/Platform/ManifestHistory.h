#pragma once

#include "MhlDocument.h"
#include "Result.h"

#include "FileCopy/FileCopyJob.h"
#include "HashManifest/ManifestGeneration.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// What a root's manifest history holds: its chain, what was wrong with it, and the files it lists.
struct ManifestHistoryContent {
    std::vector<MhlChainEntry> chain;
    // A generation that is gone, cannot be read or parsed, or whose bytes do not give its C4 id; a
    // generation file that the chain does not name.
    std::vector<std::string> problems;
    // Every file listed by a readable generation, the newest generation's entry where several list it.
    std::vector<ManifestFile> files;
    std::vector<std::string> ignorePatterns;
    int newestSequenceNumber = 0;
};

// The manifest history of a destination root: the folder ascmhl/ at the root with one generation file
// per run and the chain that names them all. Every file is written whole (temporary file, flush,
// rename), and the folder is flushed after them.
namespace ManifestHistory {
inline constexpr std::size_t kLargestManifest = std::size_t(1) << 30;

// The creator of a generation made now on this machine by this program.
ManifestCreator creatorNow();
// Adds the generation under the next sequence number and names it in the chain; the generation's path.
// A chain that cannot be read is never replaced: the generation is then not written.
Result<std::filesystem::path> writeGeneration(const std::filesystem::path& root,
                                              const ManifestGeneration& generation);
// What a copy run that keeps hash manifests is given: this program as the creator, as of now, and
// writeGeneration for every destination root.
std::shared_ptr<const HashManifestOutput> copyOutput();
// The history of the root; a failure when it has no chain or the chain cannot be read.
Result<ManifestHistoryContent> read(const std::filesystem::path& root);
} // namespace ManifestHistory
