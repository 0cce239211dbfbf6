#pragma once

#include "Result.h"

#include "HashManifest/DirectoryHashing.h"
#include "HashManifest/ManifestGeneration.h"

#include <string>
#include <string_view>
#include <vector>

// One entry of a manifest history's chain: a generation's file name (in the ascmhl folder) and the C4 id
// of its bytes.
struct MhlChainEntry {
    int sequenceNumber = 0;
    std::string path;
    std::string c4;
};

// What a check needs of a generation file.
struct MhlGenerationContent {
    std::vector<ManifestFile> files;
    std::vector<std::string> ignorePatterns;
    std::optional<DirectoryHashes> rootHashes;
};

// The XML of ASC MHL v2.0: a generation (hashlist) and the chain (ascmhldirectory).
namespace MhlDocument {
inline constexpr std::string_view kNamespace = "urn:ASC:MHL:v2.0";
inline constexpr std::string_view kDirectoryNamespace = "urn:ASC:MHL:DIRECTORY:v2.0";

// A generation of the "transfer" process: the creator, the root's hashes, the ignore patterns, a hash
// element per file and a directory hash per folder below the root.
std::string generationXml(const ManifestGeneration& generation);
std::string chainXml(const std::vector<MhlChainEntry>& entries);

Result<MhlGenerationContent> parseGeneration(std::string_view xml);
// The chain's entries in the order of their sequence numbers.
Result<std::vector<MhlChainEntry>> parseChain(std::string_view xml);
} // namespace MhlDocument
