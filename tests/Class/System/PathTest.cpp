/*
 * Checks path handling by whole components: whether a path lies in a folder, the list of
 * components, and the split into folder and last name.
 */
#include "System/Path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(PathTest, APathLiesInsideAFolderOnlyByWholeComponents) {
    const struct {
        std::string path;
        std::string folder;
        bool inside;
    } cases[] = {
        {"/Volumes/A", "/Volumes/A", true},    {"/Volumes/A/b/c", "/Volumes/A", true},
        {"/Volumes/AB", "/Volumes/A", false},  {"/Volumes/A-backup/x", "/Volumes/A", false},
        {"/Volumes", "/Volumes/A", false},     {"/anything", "/", true},
        {"/Volumes/A/x", "/Volumes/A/", true}, {"", "/", false},
        {"relative/x", "relative", true},      {"/Volumes/a", "/Volumes/A", false},
    };
    // Comparing text alone would put "/Volumes/AB" into "/Volumes/A". A folder contains itself, a
    // slash at its end changes nothing, and upper and lower case differ.
    for (const auto& c : cases)
        EXPECT_EQ(Path(c.path).hasAncestor(Path(c.folder)), c.inside) << c.path << " in " << c.folder;
}

TEST(PathTest, ComponentsLeaveOutEmptyOnesAndDotsButKeepParentSteps) {
    EXPECT_EQ(Path("/a//b/./c/").components(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(Path("x/../y").components(), (std::vector<std::string>{"x", "..", "y"}));
    EXPECT_TRUE(Path("").components().empty());
    EXPECT_EQ(Path("/a/b/name").splitLast(), (std::pair<std::string, std::string>{"/a/b", "name"}));
    // The slash of the root is not kept, so "/name" and "name" give the same pair and cannot be
    // told apart afterwards.
    EXPECT_EQ(Path("/name").splitLast(), (std::pair<std::string, std::string>{"", "name"}));
    EXPECT_EQ(Path("name").splitLast(), (std::pair<std::string, std::string>{"", "name"}));
}
