/*
 * Tests how ManifestGeneration collects entries: which paths it accepts, that several threads may
 * add files at once, and that files() returns them sorted by path. It also checks that the
 * manifest folder stays among the ignore patterns.
 */
#include "HashManifest/ManifestGeneration.h"

#include "ManifestTrees.h"

#include <gtest/gtest.h>

#include <thread>

using namespace std::chrono;

TEST(ManifestGenerationTest, OnlyPathsBelowTheRootOutsideAManifestFolderAreListed) {
    ManifestGeneration generation(testCreator());
    const Xxh128Digest digest = Xxh128Hasher::of("x");
    // Several are near misses of the refused forms: "..b" merely begins with two dots, and
    // "ascmhlx" merely begins with the folder's name.
    for (const char* good : {"a", "a b/c d.txt", "Überspielung/Szene 1/Take ß.mov", ".hidden", "a/..b",
                             "ascmhl.txt", "x/ascmhlx"})
        EXPECT_TRUE(generation.addFile(good, 1, sys_seconds{}, digest, HashAction::original)) << good;
    // The byte 0xff never occurs in UTF-8. A folder named ascmhl is refused at any depth, not only
    // at the root.
    for (const char* bad : {"", "/a", "a/", "a//b", "./a", "a/./b", "../a", "a/..", "ascmhl", "ascmhl/x.mhl",
                            "card/ascmhl/0001.mhl", "bad\xff name", "line\nbreak", "tab\there"})
        EXPECT_FALSE(generation.addFile(bad, 1, sys_seconds{}, digest, HashAction::original)) << bad;
    EXPECT_FALSE(generation.addFile("negative", -1, sys_seconds{}, digest, HashAction::original));
    EXPECT_FALSE(generation.addFolder("ascmhl"));
    // Just the seven good paths are kept; a refused call leaves no entry behind.
    EXPECT_EQ(generation.files().size(), 7u);
}

TEST(ManifestGenerationTest, FilesFromSeveralThreadsAreAllKeptInPathOrder) {
    ManifestGeneration generation(testCreator());
    std::vector<std::jthread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&generation, t] {
            for (int i = 0; i < 250; ++i) {
                // Starting at 1000 keeps every number at four digits, so text order equals number
                // order and d0/f1000 comes first.
                const std::string path = "d" + std::to_string(t) + "/f" + std::to_string(1000 + i);
                generation.addFile(path, i, sys_seconds{}, Xxh128Hasher::of(path), HashAction::verified);
            }
        });
    }
    // Destroying a jthread joins it, so all 4 * 250 files are in before the list is read.
    threads.clear();
    const auto files = generation.files();
    ASSERT_EQ(files.size(), 1000u);
    EXPECT_TRUE(std::is_sorted(files.begin(), files.end(),
                               [](const auto& a, const auto& b) { return a.relativePath < b.relativePath; }));
    EXPECT_EQ(files.front().relativePath, "d0/f1000");
    EXPECT_EQ(files.front().xxh128, Xxh128Hasher::of("d0/f1000"));
}

TEST(ManifestGenerationTest, TheManifestFolderIsAlwaysIgnored) {
    ManifestGeneration generation(testCreator());
    EXPECT_EQ(generation.ignorePatterns(), std::vector<std::string>{"ascmhl"});
    // Setting patterns adds them after the built-in one instead of replacing it.
    generation.setIgnorePatterns({".DS_Store"});
    EXPECT_EQ(generation.ignorePatterns(), (std::vector<std::string>{"ascmhl", ".DS_Store"}));
}
