/*
 * Checks the streaming hasher against one-shot digests of the same bytes, and the reading of
 * digests from hex text.
 */
#include "HashManifest/Xxh128Hasher.h"

#include "ManifestTrees.h"

#include <gtest/gtest.h>

#include <vector>

TEST(Xxh128HasherTest, ChunkedInputGivesTheOneShotDigestInCanonicalHex) {
    // Sizes around XXH3's internal stripe and block lengths, split at every kind of boundary.
    for (const std::size_t size : {0u, 1u, 16u, 17u, 128u, 129u, 240u, 241u, 1024u, 1025u, 65536u, 300001u}) {
        const std::string bytes = patternBytes(size, static_cast<unsigned>(size));
        for (const std::size_t chunk : {1u, 7u, 64u, 4096u, 1u << 20}) {
            Xxh128Hasher hasher;
            // With size 0 this loop never runs, so a hasher that was never updated must give the
            // digest of empty input.
            for (std::size_t at = 0; at < bytes.size(); at += chunk)
                hasher.update(bytes.data() + at, std::min(chunk, bytes.size() - at));
            EXPECT_EQ(hexText(hasher.digest()), xxh128Hex(bytes)) << "size " << size << " chunk " << chunk;
        }
    }
}

TEST(Xxh128HasherTest, DigestMayBeTakenMidwayAndResetStartsOver) {
    Xxh128Hasher hasher;
    hasher.update("ab");
    EXPECT_EQ(hexText(hasher.digest()), xxh128Hex("ab"));
    // Taking a digest must leave the running state as it was: the next one covers "abcd", not "cd"
    // alone.
    hasher.update("cd");
    EXPECT_EQ(hexText(hasher.digest()), xxh128Hex("abcd"));
    hasher.reset();
    EXPECT_EQ(hexText(hasher.digest()), xxh128Hex(""));
    Xxh128Hasher moved = std::move(hasher);
    moved.update("x");
    EXPECT_EQ(hexText(moved.digest()), xxh128Hex("x"));
}

TEST(Xxh128HasherTest, HexTextReadsBackAndOnlyThirtyTwoHexDigitsAreADigest) {
    const Xxh128Digest digest = Xxh128Hasher::of("hello");
    EXPECT_EQ(digestFromHexText(hexText(digest)), digest);
    std::string upper = hexText(digest);
    // The cast to unsigned char matters because toupper is undefined for a negative char.
    for (auto& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(digestFromHexText(upper), digest);
    // The last two texts have the right length of 32, so only the check of each character can
    // refuse the "g" and the space.
    for (const std::string& bad :
         std::vector<std::string>{"", "0", std::string(31, 'a'), std::string(33, 'a'),
                                  std::string(31, 'a') + "g", std::string(30, 'a') + " a"})
        EXPECT_FALSE(digestFromHexText(bad)) << bad;
}
