/*
 * Checks how the log list is built from a folder on disk and how log files are read and removed.
 * The root behind rootItem() is static and outlives a test, so each list test first points it at
 * its own temporary folder with setrepoRootPath and reads afterwards. The LogFileFolder tests pass
 * full paths to static functions and do not touch that root.
 */
#include "LogData/LogFileFolder.h"
#include "LogData/LogFileSystemItem.h"

#include "TempDir.h"

#include <filesystem>

#include <gtest/gtest.h>

namespace {
std::vector<std::string> listedNames() {
    std::vector<std::string> names;
    auto& root = LogFileSystemItem::rootItem();
    // The index is signed because numberOfChildren() is -1 for a leaf; the loop then runs zero
    // times.
    for (long i = 0; i < root.numberOfChildren(); ++i)
        names.push_back(root.childAtIndex(static_cast<std::size_t>(i))->relativePath());
    return names;
}
} // namespace

TEST(LogFileSystemItem, ListsLogsNewestFirstAndNothingElse) {
    TempDir dir;
    for (const char* name : {"20240101-090000-Log.txt", "20240102-080000-Log.txt", "notes.txt",
                             "oldLog.txt.bak", ".20240103-000000-Log.txt", "20231231-235959-Log.txt"})
        writeFile(dir / name, "x");
    std::filesystem::create_directory(dir / "folder-Log.txt");

    LogFileSystemItem::setrepoRootPath(dir.path().string());
    // Names sort as text in descending order: 'o', then 'f', then the digits, where a later
    // timestamp is the greater text. "Log.txt" may stand anywhere in the name, so the .bak file
    // and the folder are listed, while "notes.txt" and the dot name are not.
    EXPECT_EQ(listedNames(),
              (std::vector<std::string>{"oldLog.txt.bak", "folder-Log.txt", "20240102-080000-Log.txt",
                                        "20240101-090000-Log.txt", "20231231-235959-Log.txt"}));
    auto& root = LogFileSystemItem::rootItem();
    EXPECT_EQ(root.childAtIndex(2)->fullPath(), (dir / "20240102-080000-Log.txt").string());
    EXPECT_EQ(root.childAtIndex(99), nullptr);
    EXPECT_EQ(root.childAtIndex(2)->numberOfChildren(), -1);
}

TEST(LogFileSystemItem, NewRootPathListsAgain) {
    TempDir dir;
    LogFileSystemItem::setrepoRootPath(dir.path().string());
    EXPECT_EQ(LogFileSystemItem::rootItem().numberOfChildren(), 0);

    writeFile(dir / "20240105-101010-Log.txt", "x");
    EXPECT_EQ(LogFileSystemItem::rootItem().numberOfChildren(), 0)
        << "listed once until the root is set again";
    // Setting the same path again is enough to drop the old listing.
    LogFileSystemItem::setrepoRootPath(dir.path().string());
    EXPECT_EQ(listedNames(), std::vector<std::string>{"20240105-101010-Log.txt"});
    EXPECT_EQ(LogFileSystemItem::repoRoot(), dir.path().string());
}

TEST(LogFileSystemItem, MissingFolderIsAnEmptyLeaf) {
    TempDir dir;
    LogFileSystemItem::setrepoRootPath((dir / "absent").string());
    // -1 tells a missing folder from an existing empty one, which gives 0.
    EXPECT_EQ(LogFileSystemItem::rootItem().numberOfChildren(), -1);
    EXPECT_TRUE(LogFileSystemItem::rootItem().children().empty());
    LogFileSystemItem::setrepoRootPath("");
    EXPECT_EQ(LogFileSystemItem::rootItem().numberOfChildren(), -1);
}

TEST(LogFileFolder, ReadsOnlyValidUtf8) {
    TempDir dir;
    writeFile(dir / "good-Log.txt", "[2024/01/02 08:00:00]: Caf\xc3\xa9\n");
    // The bytes ff and fe occur nowhere in UTF-8, while c3 a9 above is a complete two-byte
    // character.
    writeFile(dir / "bad-Log.txt", "[2024/01/02 08:00:00]: \xff\xfe\n");
    EXPECT_EQ(LogFileFolder::readLogText((dir / "good-Log.txt").string()),
              "[2024/01/02 08:00:00]: Caf\xc3\xa9\n");
    EXPECT_FALSE(LogFileFolder::readLogText((dir / "bad-Log.txt").string()).has_value());
    EXPECT_FALSE(LogFileFolder::readLogText((dir / "missing-Log.txt").string()).has_value());
}

TEST(LogFileFolder, RemovesFilesButNeverAFolderWithContents) {
    TempDir dir;
    writeFile(dir / "a-Log.txt", "x");
    writeFile(dir / "kept-Log.txt" / "inside.txt", "precious");
    EXPECT_TRUE(LogFileFolder::mayDelete((dir / "a-Log.txt").string()));
    // The result is an optional error text, so no value means the file was removed.
    EXPECT_FALSE(LogFileFolder::removeLogFile((dir / "a-Log.txt").string()).has_value());
    EXPECT_FALSE(std::filesystem::exists(dir / "a-Log.txt"));
    EXPECT_FALSE(LogFileFolder::mayDelete((dir / "a-Log.txt").string()));

    const auto error = LogFileFolder::removeLogFile((dir / "kept-Log.txt").string());
    ASSERT_TRUE(error.has_value());
    EXPECT_FALSE(error->empty());
    EXPECT_EQ(readFile(dir / "kept-Log.txt" / "inside.txt"), "precious");
}
