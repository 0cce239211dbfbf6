/*
 * Checks the tree behind the outline: what a folder lists, how ticks spread, and which paths the
 * ticks choose. The root is shared by the whole class; setrepoRootPath on any item replaces it and
 * rootItem() returns it. A folder lists its children once, on first request, so files must exist
 * before the tests ask, and a tick reaches only nodes listed by then. Tick states are 1 for on, 0
 * for off and -1 for mixed.
 */
#include "OutlineViewController/FileSystemItem.h"

#include "ExtensionHidden.h"
#include "System/MachineSettings.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {
namespace fs = std::filesystem;

class FileSystemItemTest : public ::testing::Test {
protected:
    FileSystemItemTest() { fs::create_directories(home()); }
    // The shared root outlives the fixture, so it is reset here, while temp still exists, and does
    // not go on pointing into this test's folder.
    ~FileSystemItemTest() override { handle.setrepoRootPath(""); }

    fs::path home() const { return fs::path(settings.homeFolder()); }

    // The caller must hold the returned pointer while it uses references from child(): replacing
    // the root leaves an old tree alive only for those who still hold it.
    std::shared_ptr<FileSystemItem> rootAt(const fs::path& path) {
        handle.setrepoRootPath(path.string());
        return FileSystemItem::rootItem();
    }

    // A set, because the order in which a directory yields its entries is not fixed.
    static std::set<std::string> names(FileSystemItem& item) {
        std::set<std::string> result;
        for (const auto& child : item.children())
            result.insert(child->relativePath());
        return result;
    }

    // The reference points into the item's own child list. A missing name throws, so the test
    // fails with that name instead of dereferencing the end of the list.
    static FileSystemItem& child(FileSystemItem& item, const std::string& name) {
        const auto& list = item.children();
        auto it =
            std::find_if(list.begin(), list.end(), [&](const auto& c) { return c->relativePath() == name; });
        if (it == list.end())
            throw std::runtime_error("no child " + name);
        return **it;
    }

    static MachineSettings machine(const TempDir& temp) {
        MachineSettings settings;
        settings.usersRoot = (temp / "Users").string();
        settings.loginName = "tester";
        return settings;
    }

    // Built in this order because settings needs temp and handle needs settings.
    TempDir temp;
    MachineSettings settings = machine(temp);
    FileSystemItem handle{settings};
};

TEST_F(FileSystemItemTest, EmptyOrMissingRootIsALeaf) {
    // An item made directly from settings starts at 0, while the root nodes below start at 1.
    EXPECT_EQ(handle.isChecked(), 0);
    for (const std::string& path : {std::string(), (temp / "missing").string()}) {
        auto root = rootAt(path);
        EXPECT_EQ(root->numberOfChildren(), -1) << path;
        EXPECT_EQ(root->fullPath(), path);
        EXPECT_EQ(root->isChecked(), 1);
        EXPECT_EQ(FileSystemItem::repoRoot(), path);
    }
}

TEST_F(FileSystemItemTest, ListingDropsExcludedEntries) {
    const fs::path h = home();
    // "Temporary Items" is matched anywhere in a name, which drops "My Temporary Items Old", but
    // with regard to case, which keeps "temporary items".
    for (const char* folder : {"Library", "Public", "Documents/Library", "Temporary Items", "temporary items",
                               "My Temporary Items Old", "System Volume Information", "Network Trash Folder",
                               ".git", "Song.band", "Folder"})
        fs::create_directories(h / folder);
    writeFile(h / "plain.txt", "x");
    writeFile(h / ".hidden", "x");
    writeFile(h / "report.pdf", "x");
    writeFile(h / "Song.band" / "take.aif", "x");
    // The bytes e9 and ff do not form valid UTF-8 here. Such a name has to come back byte for
    // byte, or the full path built from it would no longer lead to the file.
    const std::string invalidUtf8 = std::string("caf\xe9-\xff.bin");
    writeFile(h / invalidUtf8, "x");
    fs::create_symlink(h / "plain.txt", h / "link");
    fs::create_symlink(h / "Folder", h / "folder-link");
    // report.pdf is dropped for its hidden extension, while Song.band carries the same mark and
    // stays because its own path already counts as a ".band" path.
    if (!markExtensionHidden(h / "report.pdf") || !markExtensionHidden(h / "Song.band") ||
        !markExtensionHidden(h / "Song.band" / "take.aif"))
        GTEST_SKIP() << "the temp folder's file system takes no user extended attributes";

    auto root = rootAt(h);
    EXPECT_EQ(names(*root), (std::set<std::string>{"Documents", "temporary items", "Song.band", "Folder",
                                                   "plain.txt", invalidUtf8}));
    // Under a ".band" path a hidden extension is kept; "Library" elsewhere than the home folder is kept.
    EXPECT_EQ(names(child(*root, "Song.band")), std::set<std::string>{"take.aif"});
    EXPECT_EQ(names(child(*root, "Documents")), std::set<std::string>{"Library"});
    EXPECT_EQ(child(*root, invalidUtf8).fullPath(), (h / invalidUtf8).string());

    // The home folder's Library is also left out when the tree starts at the users root.
    auto usersRoot = rootAt(settings.usersRoot);
    EXPECT_EQ(names(child(*usersRoot, "tester")).count("Library"), 0u);
}

TEST_F(FileSystemItemTest, ChildrenAreListedOnceAndFilesAreLeaves) {
    fs::create_directories(temp / "root" / "empty");
    writeFile(temp / "root" / "a.txt", "x");
    auto root = rootAt(temp / "root");
    ASSERT_EQ(root->numberOfChildren(), 2);
    // Written after the first listing, so the count stays at 2.
    writeFile(temp / "root" / "late.txt", "x");
    EXPECT_EQ(root->numberOfChildren(), 2);
    // A file answers -1 and an empty folder 0, which is how the two are told apart.
    EXPECT_EQ(child(*root, "a.txt").numberOfChildren(), -1);
    EXPECT_EQ(child(*root, "empty").numberOfChildren(), 0);
    EXPECT_EQ(child(*root, "a.txt").fullPath(), (temp / "root" / "a.txt").string());
    EXPECT_EQ(root->childAtIndex(2), nullptr);
    ASSERT_TRUE(child(*root, "a.txt").attributes());
    EXPECT_EQ(child(*root, "a.txt").attributes()->size, 1u);
}

TEST_F(FileSystemItemTest, TickStateRules) {
    fs::create_directories(temp / "root" / "folder" / "sub");
    writeFile(temp / "root" / "folder" / "file", "x");
    fs::create_directories(temp / "root" / "empty");
    // A closed folder switches between 1 and 0, and a mixed one goes to 0. An open folder runs
    // through three states: 1 to -1, -1 to 0, 0 to 1.
    const struct {
        bool expanded;
        int before;
        int after;
    } clicks[] = {{false, 0, 1}, {false, 1, 0}, {false, -1, 0}, {true, 1, -1}, {true, -1, 0}, {true, 0, 1}};
    auto root = rootAt(temp / "root");
    FileSystemItem& folder = child(*root, "folder");
    for (const auto& c : clicks) {
        // Set directly, since didExpand() would also change the tick to -1 and spoil the starting
        // state.
        folder.setExpanded(c.expanded);
        folder.setChecked(c.before);
        folder.clickCheckBox();
        EXPECT_EQ(folder.isChecked(), c.after) << c.expanded << " " << c.before;
        EXPECT_EQ(folder.isExpand(), c.expanded);
    }

    // 1 and 0 pass down to listed children; -1 does not.
    folder.children();
    folder.setExpanded(false);
    folder.setChecked(0);
    EXPECT_EQ(child(folder, "sub").isChecked(), 0);
    folder.didExpand();
    EXPECT_EQ(folder.isChecked(), -1);
    EXPECT_EQ(child(folder, "sub").isChecked(), 0);
    folder.clickCheckBox(); // -1 -> 0
    folder.clickCheckBox(); // 0 -> 1
    EXPECT_EQ(child(folder, "file").isChecked(), 1);

    // Closing a folder with children unticks everything listed in it.
    child(folder, "sub").setChecked(1);
    folder.didCollapse();
    EXPECT_FALSE(folder.isExpand());
    EXPECT_EQ(folder.isChecked(), 0);
    EXPECT_EQ(child(folder, "sub").isChecked(), 0);
    EXPECT_EQ(child(folder, "file").isChecked(), 0);

    // An empty folder stays mixed after it was opened and closed, until it is clicked.
    FileSystemItem& empty = child(*root, "empty");
    empty.didExpand();
    empty.didCollapse();
    EXPECT_EQ(empty.isChecked(), -1);
    empty.clickCheckBox();
    EXPECT_EQ(empty.isChecked(), 0);
    empty.clickCheckBox();
    EXPECT_EQ(empty.isChecked(), 1);
}

TEST_F(FileSystemItemTest, NodesListedAfterAnUntickStartTicked) {
    writeFile(temp / "root" / "folder" / "sub" / "deep.txt", "x");
    auto root = rootAt(temp / "root");
    FileSystemItem& folder = child(*root, "folder");
    folder.children(); // what the outline lists to draw the row
    folder.setChecked(0);
    folder.didExpand();
    FileSystemItem& sub = child(folder, "sub");
    EXPECT_EQ(sub.isChecked(), 0);
    sub.didExpand();
    // The 0 reached "sub", which was already listed, but "deep.txt" was first listed when "sub"
    // opened. New nodes start at 1 and take nothing from their parent, even an unticked one.
    EXPECT_EQ(child(sub, "deep.txt").isChecked(), 1);
}

TEST_F(FileSystemItemTest, ChangeObserverSeesExactlyTheNodesThatChanged) {
    writeFile(temp / "root" / "folder" / "a", "x");
    writeFile(temp / "root" / "folder" / "b", "x");
    auto root = rootAt(temp / "root");
    FileSystemItem& folder = child(*root, "folder");
    // "a" is already 0 when the folder is unticked, so it does not change and must not be
    // reported; the folder and "b" go from 1 to 0.
    child(folder, "a").setChecked(0);
    std::set<std::string> changed;
    folder.setChecked(0, [&](FileSystemItem& node) { changed.insert(node.relativePath()); });
    EXPECT_EQ(changed, (std::set<std::string>{"folder", "b"}));
}

TEST_F(FileSystemItemTest, SelectionRule) {
    writeFile(temp / "root" / "ticked.txt", "x");
    writeFile(temp / "root" / "unticked.txt", "x");
    writeFile(temp / "root" / "open" / "inner.txt", "x");
    writeFile(temp / "root" / "open" / "off.txt", "x");
    writeFile(temp / "root" / "closed" / "x.txt", "x");
    const std::string r = (temp / "root").string();

    auto root = rootAt(r);
    // A ticked, closed folder is chosen as a single path, without its contents being named.
    EXPECT_EQ(root->chosenPaths(), std::vector<std::string>{r});
    root->setChecked(0);
    EXPECT_TRUE(root->chosenPaths().empty());

    root->didExpand();
    // The order matters: 1 ticks the listed children, then -1 makes the root mixed without passing
    // down. The root is now looked into child by child, with all of them ticked.
    root->setChecked(1);
    root->setChecked(-1);
    child(*root, "unticked.txt").setChecked(0);
    FileSystemItem& open = child(*root, "open");
    // Opening makes this folder mixed, so it is not taken whole, and of its two files only the
    // ticked one is chosen.
    open.didExpand();
    child(open, "off.txt").setChecked(0);
    // A ticked, closed folder is chosen whole whatever its listed children say.
    child(child(*root, "closed"), "x.txt").setChecked(0);

    // chosenPaths follows the listing order, which depends on the file system, so the expected
    // list is built by walking the same children.
    std::vector<std::string> expected;
    for (const auto& c : root->children()) {
        if (c->relativePath() == "open")
            expected.push_back(r + "/open/inner.txt");
        else if (c->relativePath() != "unticked.txt")
            expected.push_back(c->fullPath());
    }
    EXPECT_EQ(root->chosenPaths(), expected);
}

TEST_F(FileSystemItemTest, ReplacingTheRootStartsAFreshTree) {
    writeFile(temp / "root" / "a.txt", "x");
    auto first = rootAt(temp / "root");
    first->didExpand();
    first->childAtIndex(0)->setChecked(0);

    // Even the same path gives a new tree; neither the tick nor the open state is carried over.
    auto second = rootAt(temp / "root");
    EXPECT_NE(first.get(), second.get());
    EXPECT_FALSE(second->isExpand());
    EXPECT_EQ(second->childAtIndex(0)->isChecked(), 1);
    // The old tree stays usable by whoever still holds it.
    EXPECT_EQ(first->childAtIndex(0)->isChecked(), 0);
}
} // namespace
