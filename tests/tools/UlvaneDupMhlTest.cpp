/*
 * Copies a small source with ulvane-dup to two destinations and checks the manifest histories that
 * --mhl leaves there. The constructor lays out the files, dup() runs the program on them, and the
 * results are read back in two ways: through ManifestHistory::read() and by running the program
 * again with --check. That way the written manifests must agree both with the source and with the
 * program's own reading of them. The closing speed lines are matched by pattern, because their
 * figures differ from run to run.
 */
#include "ManifestHistory.h"

#include "ChildProcess.h"
#include "ManifestTrees.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {
const std::string kDup = std::string(ULVANE_BIN_DIR) + "/ulvane-dup";

// A card's worth of files copied by ulvane-dup to two destinations.
class UlvaneDupMhlTest : public ::testing::Test {
protected:
    UlvaneDupMhlTest() {
        writeFile(src / "A001/clip 1.mov", patternBytes(5 << 20, 3));
        writeFile(src / "A001/Überblick.txt", "notes");
        writeFile(src / "empty", "");
        fs::create_directories(src / "Leer");
        fs::create_directories(d1);
        fs::create_directories(d2);
    }

    ChildProcessResult dup(std::vector<std::string> options) {
        // The order matters: the program takes the first path as the source and the rest as
        // destinations.
        for (const auto& path : {src, d1, d2})
            options.push_back(path.string());
        return runChildProcess(kDup, options);
    }
    static std::vector<std::string> namesIn(const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        // A directory iterator gives no fixed order. Sorted, the numbered manifests come before
        // ascmhl_chain.xml, because digits sort before letters, and the tests index the names on
        // that basis.
        std::sort(names.begin(), names.end());
        return names;
    }
    // Each destination's closing line: its path, its bytes and its speed.
    static std::regex speedLine(const fs::path& root) {
        return std::regex(root.string() +
                          ": [0-9.]+ MB written in [0-9]+:[0-9]{2} of disk time, [0-9.]+ MB/s\n");
    }

    // Declared first because the paths below are built from it; it is also destroyed last.
    TempDir tmp;
    fs::path src = tmp / "Card";
    fs::path d1 = tmp / "d1";
    fs::path d2 = tmp / "d2";
    fs::path log = tmp / "run.log";
};
} // namespace

TEST_F(UlvaneDupMhlTest, VerifiedCopiesGetAHistoryListingEverySourceHashThatTheirCheckConfirms) {
    const auto result = dup({"--mhl", "--verify", "--log", log.string()});
    ASSERT_EQ(result.exitStatus, 0) << result.errorOutput;
    // Both sides are gathered into maps keyed by relative path, so one comparison finds missing,
    // extra and differing files whatever order the manifest lists them in.
    std::map<std::string, std::pair<std::int64_t, std::string>> source;
    for (const auto& [path, file] : expectedFiles(src))
        source[path] = {file.size, file.xxh128};
    for (const auto& root : {d1, d2}) {
        SCOPED_TRACE(root.string());
        const auto names = namesIn(root / "ascmhl");
        ASSERT_EQ(names.size(), 2u);
        EXPECT_TRUE(std::regex_match(names[0], std::regex("0001_" + root.filename().string() +
                                                          "_[0-9]{4}-[0-9]{2}-[0-9]{2}_[0-9]{6}Z\\.mhl")))
            << names[0];
        EXPECT_EQ(names[1], "ascmhl_chain.xml");
        const auto history = ManifestHistory::read(root);
        ASSERT_TRUE(history) << history.error();
        std::map<std::string, std::pair<std::int64_t, std::string>> listed;
        for (const ManifestFile& file : history->files) {
            listed[file.relativePath] = {file.size, hexText(file.xxh128)};
            // The run used --verify, and the manifest has to record that the hash was checked and
            // not merely taken.
            EXPECT_EQ(file.action, HashAction::verified) << file.relativePath;
        }
        EXPECT_EQ(listed, source);
        const auto check = runChildProcess(kDup, {"--check", root.string()});
        EXPECT_EQ(check.exitStatus, 0) << check.output;
        EXPECT_TRUE(std::regex_search(result.errorOutput, speedLine(root))) << result.errorOutput;
    }
    // The run's log has them too, just before its end.
    const std::string records = readFile(log);
    const auto finish = records.find("Finish !!!");
    ASSERT_NE(finish, std::string::npos);
    // Cuts the log at the record for the file named empty, so a speed line found in the rest was
    // written after that copy began. If the record were missing, substr would throw and fail the
    // test.
    const std::string closing = records.substr(records.find("Duplicating " + (src / "empty").string()));
    EXPECT_TRUE(std::regex_search(closing, speedLine(d1))) << records;
    EXPECT_TRUE(std::regex_search(closing, speedLine(d2))) << records;
    // Finish must be the last record, which puts the speed lines found above before it.
    EXPECT_TRUE(records.ends_with("]: Finish !!!\n")) << records;

    // Offset 4,000,000 lies inside the 5,242,880 bytes of the clip. The check of d1 passed in the
    // loop above, so a failure now comes from this flip.
    flipByteKeepingTime(d1 / "A001/clip 1.mov", 4000000);
    const auto changed = runChildProcess(kDup, {"--check", d1.string()});
    EXPECT_EQ(changed.exitStatus, 1);
    EXPECT_NE(changed.output.find("changed: A001/clip 1.mov"), std::string::npos) << changed.output;
}

TEST_F(UlvaneDupMhlTest, WithoutMhlNoHistoryIsWritten) {
    const auto result = dup({});
    ASSERT_EQ(result.exitStatus, 0) << result.errorOutput;
    EXPECT_FALSE(fs::exists(d1 / "ascmhl"));
    EXPECT_FALSE(fs::exists(d2 / "ascmhl"));
    EXPECT_TRUE(std::regex_search(result.errorOutput, speedLine(d2))) << result.errorOutput;
}

TEST_F(UlvaneDupMhlTest, AHistoryThatCannotBeWrittenExitsOneAndLeavesTheCopiesCopied) {
    // A plain file of that name keeps the history's folder from being created on d2, while d1 is
    // left free.
    writeFile(d2 / "ascmhl", "a file where the history's folder would go");
    const auto result = dup({"--mhl"});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.errorOutput.find("Hash manifest of " + d2.string() + " could not be written: "),
              std::string::npos)
        << result.errorOutput;
    // The copies are counted apart from the manifests: all 3 files count as copied although the
    // run exits with 1.
    EXPECT_NE(result.errorOutput.find("3 files copied to 2 destinations, 0 failed"), std::string::npos);
    EXPECT_NE(result.errorOutput.find("; 1 hash manifest not written\n"), std::string::npos);
    EXPECT_EQ(readFile(d2 / "A001/Überblick.txt"), "notes");
    // The failure on d2 must not cost d1 its history.
    EXPECT_TRUE(ManifestHistory::read(d1));
}

TEST_F(UlvaneDupMhlTest, ASecondRunToTheSameDisksAddsTheNextGeneration) {
    ASSERT_EQ(dup({"--mhl"}).exitStatus, 0);
    // Added between the runs, so the second generation has something the first does not list.
    writeFile(src / "A002/later.mov", patternBytes(1 << 20, 9));
    const auto again = dup({"--mhl"});
    ASSERT_EQ(again.exitStatus, 0) << again.errorOutput;
    for (const auto& root : {d1, d2}) {
        const auto names = namesIn(root / "ascmhl");
        // Two manifests and the chain file.
        ASSERT_EQ(names.size(), 3u);
        EXPECT_TRUE(names[0].starts_with("0001_") && names[1].starts_with("0002_")) << names[0] << names[1];
        const auto history = ManifestHistory::read(root);
        ASSERT_TRUE(history) << history.error();
        EXPECT_EQ(history->newestSequenceNumber, 2);
        EXPECT_TRUE(history->problems.empty());
        // The three files of the first run and later.mov.
        EXPECT_EQ(history->files.size(), 4u);
        EXPECT_EQ(runChildProcess(kDup, {"--check", root.string()}).exitStatus, 0);
    }
}
