#include "HashManifest/C4Id.h"

#include "ManifestTrees.h"
#include "TempDir.h"

#include <gtest/gtest.h>

TEST(C4IdTest, MatchesSha512InBaseFiftyEightFromOpensslAndPython) {
    TempDir dir;
    // The empty input, short texts, and a long one; the ids of small SHA-512 values need the padding.
    for (const std::string& bytes :
         {std::string(), std::string("a"), std::string("<hashlist/>\n"), patternBytes(1 << 20, 3)}) {
        writeFile(dir / "input", bytes);
        const std::string id = C4Id::of(bytes);
        EXPECT_EQ(id, independentC4(dir / "input")) << bytes.size() << " bytes";
        EXPECT_EQ(id.size(), 90u);
        EXPECT_TRUE(id.starts_with("c4"));
    }
}
