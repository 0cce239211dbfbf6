/*
 * Builds the expected side of the manifest tests: it walks a folder on disk, hashes its files and
 * turns the result into values to compare with, or into a generation to write. The folder test,
 * the hash and the two walks feed addTree, which lists files before folders. The remaining helpers
 * make repeatable file contents, work out a C4 id through other programs and alter a file without
 * moving its modification time. Nothing is cached, so a later call sees the tree as it is then.
 */
#include "ManifestTrees.h"

#include "ChildProcess.h"
#include "TempDir.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <xxhash.h>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {
// Compares the first path component only, so a folder of the same name deeper in the tree still
// counts as content. The empty check comes first because an empty path has no component to
// dereference.
bool inManifestFolder(const fs::path& relative) {
    return !relative.empty() && *relative.begin() == std::string(ManifestGeneration::kManifestFolder);
}
} // namespace

std::string xxh128Hex(const std::string& bytes) {
    XXH128_canonical_t canonical;
    // The canonical form is big-endian on every machine, so the hex text does not depend on the
    // host's byte order.
    XXH128_canonicalFromHash(&canonical, XXH3_128bits(bytes.data(), bytes.size()));
    std::string hex;
    for (const unsigned char byte : canonical.digest) {
        char two[3];
        // The zero padding keeps two digits a byte: 0x0a becomes "0a", and the text is always 32
        // characters long. The third char of the buffer holds the terminating null.
        std::snprintf(two, sizeof two, "%02x", byte);
        hex += two;
    }
    return hex;
}

std::map<std::string, ExpectedFile> expectedFiles(const fs::path& root) {
    std::map<std::string, ExpectedFile> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const fs::path relative = entry.path().lexically_relative(root);
        // is_regular_file follows links, so a link to a file would pass without the is_symlink
        // check.
        if (entry.is_regular_file() && !entry.is_symlink() && !inManifestFolder(relative)) {
            const std::string bytes = readFile(entry.path());
            files[relative.string()] = {static_cast<std::int64_t>(bytes.size()), xxh128Hex(bytes)};
        }
    }
    return files;
}

std::vector<std::string> expectedFolders(const fs::path& root) {
    std::vector<std::string> folders;
    // The iterator does not descend into linked folders by default, and its order is unspecified,
    // so compare the result as a set or sort it first.
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const fs::path relative = entry.path().lexically_relative(root);
        if (entry.is_directory() && !entry.is_symlink() && !inManifestFolder(relative))
            folders.push_back(relative.string());
    }
    return folders;
}

void addTree(ManifestGeneration& generation, const fs::path& root) {
    for (const auto& [path, file] : expectedFiles(root)) {
        struct stat status {};
        ::stat((root / path).c_str(), &status);
        const auto digest = digestFromHexText(file.xxh128);
        // A digest that does not parse and an entry the generation refuses both end in the
        // exception, so no file is silently left out. The time is passed in whole seconds.
        if (!digest || !generation.addFile(path, file.size,
                                           std::chrono::sys_seconds(std::chrono::seconds(status.st_mtime)),
                                           *digest, HashAction::original))
            throw std::runtime_error("cannot list " + path);
    }
    for (const auto& folder : expectedFolders(root))
        generation.addFolder(folder);
}

// A fixed time and fixed names instead of the clock and the host, so that each run gets the same
// creator.
ManifestCreator testCreator() {
    using namespace std::chrono;
    return {sys_days(2026y / December / 31) + 1h + 2min + 3s, "bench-7", "Ulvane Tessaro", "1.0.0"};
}

std::string patternBytes(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    std::uint32_t state = seed * 2654435761u + 1;
    for (auto& byte : bytes) {
        // A linear congruential step, wrapping at 32 bits by unsigned arithmetic. With seed 0 the
        // state starts at 1, becomes 1015568748, and the first byte is 60. The top byte is taken
        // because the low bits of such a generator repeat after short cycles.
        state = state * 1664525u + 1013904223u;
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

std::string independentC4(const fs::path& file) {
    const std::string script = "openssl dgst -sha512 -binary \"$1\" | python3 -c '"
                               "import sys\n"
                               "a = \"123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz\"\n"
                               "n = int.from_bytes(sys.stdin.buffer.read(), \"big\")\n"
                               "s = \"\"\n"
                               "while n:\n"
                               "    n, r = divmod(n, 58)\n"
                               "    s = a[r] + s\n"
                               "print(\"c4\" + s.rjust(88, \"1\"))'";
    // The argument after the script becomes $0, so the file arrives as $1 and a path with spaces
    // stays one word.
    const auto result = runChildProcess("/bin/sh", {"-c", script, "sh", file.string()});
    if (result.exitStatus != 0)
        throw std::runtime_error("openssl or python3 failed: " + result.errorOutput);
    std::string id = result.output;
    while (!id.empty() && id.back() == '\n')
        id.pop_back();
    return id;
}

// Returns void because the ASSERT macros need it; a failed one leaves only this function, and the
// caller runs on. The offset must lie inside the file.
void flipByteKeepingTime(const fs::path& file, std::streamoff at) {
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    {
        // The block closes the stream, and so flushes the byte, before the times are put back; a
        // later write would move the modification time again.
        std::fstream stream(file, std::ios::in | std::ios::out | std::ios::binary);
        stream.seekg(at);
        const char old = static_cast<char>(stream.get());
        // Reading moved the position on by one, and a file stream needs a seek between reading and
        // writing.
        stream.seekp(at);
        // Toggling one bit always gives a different byte: 0x41 becomes 0x61, and 0x61 becomes
        // 0x41.
        stream.put(static_cast<char>(old ^ 0x20));
    }
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    ASSERT_EQ(after.st_size, before.st_size);
    ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}
