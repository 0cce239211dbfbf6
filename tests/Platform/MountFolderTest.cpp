/*
 * Checks how a volume label turns into a mount folder. The first test covers the text alone:
 * nameFor cleans the label and candidate numbers the alternatives. The second runs make on a
 * temporary folder, where what earlier calls and the test itself left behind decides which
 * candidate is taken next.
 */
#include "MountFolder.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

TEST(MountFolderTest, ALabelBecomesOneFolderName) {
    // The label with a NUL gives its length, 5, because a string built from the bare literal would
    // end at the NUL.
    const std::pair<std::string, std::string> cases[] = {
        {"Media", "Media"},
        {"", "Untitled"},
        {".", "Untitled"},
        {"..", "Untitled"},
        {"...", "..."},
        {"a/b", "a_b"},
        {"/", "_"},
        {"../etc", ".._etc"},
        {"tab\there", "tab_here"},
        {std::string("nul\0x", 5), "nul_x"},
        {"line\nbreak\x7f", "line_break_"},
        {"Fotos été", "Fotos été"},
        {" spaced ", " spaced "},
    };
    for (const auto& [label, name] : cases)
        EXPECT_EQ(MountFolder::nameFor(label), name) << label;
    // The first candidate is the bare name and numbering starts at 2, so there is no "Media 1".
    EXPECT_EQ(MountFolder::candidate("Media", 1), "Media");
    EXPECT_EQ(MountFolder::candidate("Media", 2), "Media 2");
}

TEST(MountFolderTest, AFolderThatHoldsSomethingIsNeverUsed) {
    TempDir dir;
    const fs::path root = dir / "media" / "ada";
    // The volumes root is made with its parents.
    auto first = MountFolder::make(root.string(), "Media", {});
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(first->path, (root / "Media").string());
    EXPECT_TRUE(first->created);
    EXPECT_TRUE(fs::is_directory(root / "Media"));

    // Empty and not in use: taken as it is.
    auto again = MountFolder::make(root.string(), "Media", {});
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(again->path, (root / "Media").string());
    EXPECT_FALSE(again->created);

    // In use by a mount under way, holding a file, a file itself, a link to an empty folder: skipped.
    writeFile(root / "Media 2" / "kept.txt", "kept");
    writeFile(root / "Media 3", "a file");
    fs::create_directories(dir / "elsewhere");
    fs::create_directory_symlink(dir / "elsewhere", root / "Media 4");
    // "Media" is still empty on disk and is passed over because the last argument lists it; 2, 3
    // and 4 fail on what they are, which leaves 5.
    auto next = MountFolder::make(root.string(), "Media", {(root / "Media").string()});
    ASSERT_TRUE(next) << next.error();
    EXPECT_EQ(next->path, (root / "Media 5").string());
    EXPECT_EQ(readFile(root / "Media 2" / "kept.txt"), "kept");
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));

    auto untitled = MountFolder::make(root.string(), "", {});
    ASSERT_TRUE(untitled);
    EXPECT_EQ(untitled->path, (root / "Untitled").string());
}
