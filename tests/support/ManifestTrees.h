#pragma once

#include "HashManifest/ManifestGeneration.h"

#include <cstdint>
#include <filesystem>
#include <ios>
#include <map>
#include <string>
#include <vector>

// Trees of files for the hash manifest tests, and what the tests expect of them, hashed here with
// libxxhash's one-shot call rather than the code under test.
struct ExpectedFile {
    std::int64_t size = 0;
    std::string xxh128; // lower-case hex of the canonical digest
};

// Every regular file under root (the manifest folder left out) by relative path.
std::map<std::string, ExpectedFile> expectedFiles(const std::filesystem::path& root);
// Every folder under root (the manifest folder left out), relative.
std::vector<std::string> expectedFolders(const std::filesystem::path& root);
// XXH3-128 of the bytes as lower-case hex, straight from libxxhash.
std::string xxh128Hex(const std::string& bytes);

// The generation a copy of the tree would give: every file as "original", every folder.
void addTree(ManifestGeneration& generation, const std::filesystem::path& root);
ManifestCreator testCreator();

// Bytes that do not repeat within a long file (a byte flipped anywhere changes the hash).
std::string patternBytes(std::size_t size, unsigned seed);
// SHA-512 by openssl and base 58 by python3: the C4 id of a file, computed outside the program.
std::string independentC4(const std::filesystem::path& file);
// Flips one byte of the file in place and puts its modification time back: a disk's silent change.
void flipByteKeepingTime(const std::filesystem::path& file, std::streamoff at);
