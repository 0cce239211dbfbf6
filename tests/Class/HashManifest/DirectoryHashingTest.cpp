/*
 * Checks the two hashes that DirectoryHashing gives each folder: content, built from the digests
 * of what lies in it, and structure, which takes in the names as well. Files and folders are added
 * first, then compute() returns the hashes by relative path, with the root under the empty path.
 * The expected values are rebuilt here from plain XXH128 calls.
 */
#include "HashManifest/DirectoryHashing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {
Xxh128Digest hashOf(const std::string& bytes) {
    return Xxh128Hasher::of(bytes);
}

// The digest enters a hash as its raw bytes; the hex text serves only for sorting.
std::string raw(const Xxh128Digest& digest) {
    return std::string(digest.begin(), digest.end());
}

// The hash of the digests' raw bytes in the order of their hex texts.
Xxh128Digest ofSorted(std::vector<Xxh128Digest> digests) {
    std::sort(digests.begin(), digests.end(),
              [](const auto& a, const auto& b) { return hexText(a) < hexText(b); });
    std::string bytes;
    for (const auto& digest : digests)
        bytes += raw(digest);
    return hashOf(bytes);
}
} // namespace

// The tree, worked by hand from the rules:
//   a.txt         "alpha"
//   docs/b.txt    "beta"
//   docs/c.txt    ""            (an empty file)
//   empty/                      (a folder with nothing in it)
TEST(DirectoryHashingTest, SmallTreeWorkedByHand) {
    const Xxh128Digest a = hashOf("alpha"), b = hashOf("beta"), c = hashOf("");
    DirectoryHashing hashing;
    // The entries come out of path order on purpose, as the result must not depend on it. The
    // folder docs is never added: it follows from its files' paths, while a folder without files
    // has to be named.
    hashing.addFile("docs/c.txt", c);
    hashing.addFile("a.txt", a);
    hashing.addFolder("empty");
    hashing.addFile("docs/b.txt", b);
    const auto hashes = hashing.compute();
    ASSERT_EQ(hashes.size(), 3u);

    const Xxh128Digest none = hashOf("");
    EXPECT_EQ(hashes.at("empty").content, none);
    EXPECT_EQ(hashes.at("empty").structure, none);

    const Xxh128Digest docsContent = ofSorted({b, c});
    const Xxh128Digest docsStructure = ofSorted({hashOf("b.txt" + raw(b)), hashOf("c.txt" + raw(c))});
    EXPECT_EQ(hashes.at("docs").content, docsContent);
    EXPECT_EQ(hashes.at("docs").structure, docsStructure);

    // The root takes docs as one digest, not b and c singly, and the empty folder still counts
    // with the hash of no bytes.
    EXPECT_EQ(hashes.at("").content, ofSorted({a, docsContent, none}));
    // Each child is hashed as its bare name followed by its digest, which for a folder is the
    // structure hash.
    EXPECT_EQ(hashes.at("").structure,
              ofSorted({hashOf("a.txt" + raw(a)), hashOf("docs" + raw(docsStructure)),
                        hashOf("empty" + raw(none))}));
}

// The changed file lies one folder down, so the difference has to travel through x to reach the
// root.
TEST(DirectoryHashingTest, ARenameChangesOnlyTheStructureAndANewByteBoth) {
    const auto rootOf = [](const std::string& name, const std::string& content) {
        DirectoryHashing hashing;
        hashing.addFile("x/" + name, Xxh128Hasher::of(content));
        hashing.addFile("y", Xxh128Hasher::of("other"));
        return hashing.compute().at("");
    };
    const DirectoryHashes original = rootOf("clip.mov", "frames");
    const DirectoryHashes renamed = rootOf("clip2.mov", "frames");
    const DirectoryHashes changed = rootOf("clip.mov", "frameS");
    EXPECT_EQ(renamed.content, original.content);
    EXPECT_NE(renamed.structure, original.structure);
    EXPECT_NE(changed.content, original.content);
    EXPECT_NE(changed.structure, original.structure);
}

TEST(DirectoryHashingTest, AnEmptyTreeHasTheHashOfNoInput) {
    const auto hashes = DirectoryHashing().compute();
    ASSERT_EQ(hashes.size(), 1u);
    EXPECT_EQ(hashes.at("").content, Xxh128Hasher::of(""));
    EXPECT_EQ(hashes.at("").structure, Xxh128Hasher::of(""));
}
