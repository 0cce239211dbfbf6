#include "OutlineViewController/EntryExclusions.h"

#include "ExtensionHidden.h"
#include "System/MachineSettings.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

#include <sys/stat.h>

namespace fs = std::filesystem;

// The tree's rule and the copy's, asked about the same entries: where they agree and the two places
// where they differ on purpose (dot-names, and hidden extensions with the copy's bHiddenFiles).
TEST(EntryExclusionsTest, TheTreeAndTheCopyAgreeButOnDotNamesAndHiddenExtensions) {
    TempDir temp;
    MachineSettings settings;
    settings.usersRoot = (temp / "Users").string();
    settings.loginName = "kim";
    const fs::path home = settings.homeFolder();
    for (const fs::path& folder : {home / "Library", home / "Work" / "Temporary Items", home / "Song.band"})
        fs::create_directories(folder);
    for (const fs::path& file : {home / ".profile", home / "clip.mov", home / "Song.band" / "take.aif",
                                 home / "Work" / "Temporary Items" / "x", home / "Work" / "plan.txt"})
        std::ofstream(file) << "x";
    fs::create_symlink(home / "Work", home / "link");
    const bool hiddenMarks =
        markExtensionHidden(home / "clip.mov") && markExtensionHidden(home / "Song.band" / "take.aif");

    const EntryExclusions rules(settings);
    const struct {
        fs::path path;
        bool tree;       // left out of the tree (no band exception)
        bool copy;       // left out of a copy
        bool copyHidden; // left out of a copy with bHiddenFiles on
        bool needsMarks; // only where the file system takes the hide-extension flag
    } cases[] = {
        {home / "Work" / "plan.txt", false, false, false, false},
        {home / ".profile", true, false, false, false},
        {home / "link", true, true, true, false},
        {home / "Library", true, true, true, false},
        {home / "Work" / "Temporary Items" / "x", true, true, true, false},
        {home / "clip.mov", true, true, false, true},
        {home / "Song.band" / "take.aif", true, false, false, true},
    };
    for (const auto& c : cases) {
        if (c.needsMarks && !hiddenMarks)
            continue;
        struct stat st;
        ASSERT_EQ(::lstat(c.path.c_str(), &st), 0) << c.path;
        EXPECT_EQ(rules.excludes(c.path.string(), c.path.filename().string(),
                                 attributesOfItem(c.path.string()), false),
                  c.tree)
            << c.path;
        EXPECT_EQ(rules.copySkips(c.path.string(), &st, false), c.copy) << c.path;
        EXPECT_EQ(rules.copySkips(c.path.string(), &st, true), c.copyHidden) << c.path;
    }
}
