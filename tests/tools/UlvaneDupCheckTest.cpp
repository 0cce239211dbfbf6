/*
 * Runs ulvane-dup --check as a child process on a small disk with a manifest history and compares
 * its report and exit status. SetUp() writes the files first and then records them through the
 * ManifestHistory library, so no copy run is involved. The tests then damage the disk, the
 * manifest or the arguments and check again. Exit status 0 stands for a full match, 1 for
 * differences or a folder without history, and 2 for bad usage.
 */
#include "ManifestHistory.h"

#include "ChildProcess.h"
#include "ManifestTrees.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {
const std::string kDup = std::string(ULVANE_BIN_DIR) + "/ulvane-dup";

// A disk as a copy with manifests leaves it: a few files and the history listing them.
class UlvaneDupCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        // 20 << 20 is 20,971,520 bytes, large enough to hold the offset 12345678 that a later test
        // flips.
        writeFile(disk / "A001/clip 1.mov", patternBytes(20 << 20, 1));
        writeFile(disk / "A001/Überblick.txt", "notes");
        writeFile(disk / "empty", "");
        fs::create_directories(disk / "Leer");
        ManifestGeneration generation(ManifestHistory::creatorNow());
        // The tree has to be complete by now: a file written after this is not in the manifest and
        // would be reported as new.
        addTree(generation, disk);
        const auto written = ManifestHistory::writeGeneration(disk, generation);
        ASSERT_TRUE(written) << written.error();
    }

    ChildProcessResult check() { return runChildProcess(kDup, {"--check", disk.string()}); }

    // Must stay above disk, whose initializer uses it; members are initialized in the order they
    // are declared.
    TempDir tmp;
    fs::path disk = tmp / "Card";
};
} // namespace

TEST_F(UlvaneDupCheckTest, AnIntactDiskMatchesAndExitsZero) {
    const auto result = check();
    EXPECT_EQ(result.exitStatus, 0) << result.output << result.errorOutput;
    // The count covers files only: the empty folder Leer is not among the 3, and the ascmhl folder
    // is not reported as new.
    EXPECT_EQ(result.output,
              "3 of 3 listed files match (generation 1 of 1): 0 changed, 0 missing, 0 unreadable, "
              "0 new, 0 manifest problems\n");
    EXPECT_EQ(result.output.find('\r'), std::string::npos) << "no progress line off a terminal";
}

TEST_F(UlvaneDupCheckTest, AFlippedByteWithSizeAndTimeKeptAndARemovedFileAreBothNamed) {
    flipByteKeepingTime(disk / "A001/clip 1.mov", 12345678);
    fs::remove(disk / "A001/Überblick.txt");
    const auto result = check();
    EXPECT_EQ(result.exitStatus, 1);
    // The first hash is computed from the file as it is after the flip, the second from the
    // pattern SetUp() wrote, which is what the manifest lists.
    const std::string changedLine = "changed: A001/clip 1.mov (xxh128 " +
                                    xxh128Hex(readFile(disk / "A001/clip 1.mov")) + ", listed " +
                                    xxh128Hex(patternBytes(20 << 20, 1)) + ")\n";
    EXPECT_EQ(result.output, changedLine +
                                 "missing: A001/Überblick.txt\n"
                                 "1 of 3 listed files match (generation 1 of 1): 1 changed, 1 missing, "
                                 "0 unreadable, 0 new, 0 manifest problems\n");
}

TEST_F(UlvaneDupCheckTest, AFileAddedSinceIsNewAndAnEditedManifestIsAProblem) {
    writeFile(disk / "Leer/later.txt", "later");
    auto result = check();
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.output.find("new: Leer/later.txt\n"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find(
                  "3 of 3 listed files match (generation 1 of 1): 0 changed, 0 missing, 0 unreadable, "
                  "1 new, 0 manifest problems\n"),
              std::string::npos)
        << result.output;

    // Takes the new file away again, so that the second check can fail only because of the edited
    // manifest.
    fs::remove(disk / "Leer/later.txt");
    for (const auto& entry : fs::directory_iterator(disk / "ascmhl")) {
        // Leaves the chain file alone: it holds the C4 id that the edited manifest must no longer
        // match.
        if (entry.path().extension() == ".mhl") {
            // One added newline is enough, since the id covers the bytes and not the meaning. The
            // temporary stream closes at the end of the statement, so the change is written before
            // the check runs.
            std::ofstream(entry.path(), std::ios::app) << "\n";
        }
    }
    result = check();
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.output.find(": its bytes do not give the C4 id the chain holds for it\n"),
              std::string::npos)
        << result.output;
}

TEST_F(UlvaneDupCheckTest, OnATerminalAProgressLineIsDrawnAndCleared) {
    // script(1) gives the check a terminal as its standard output.
    const auto result =
        runChildProcess("/usr/bin/script", {"-qec", kDup + " --check '" + disk.string() + "'", "/dev/null"});
    // With -e, script exits with the status of the command it ran, so this is the check's own
    // result.
    EXPECT_EQ(result.exitStatus, 0) << result.output;
    EXPECT_NE(result.output.find("\r\033[KChecking: "), std::string::npos) << result.output;
    // The carriage return and the erase sequence directly before the summary show that the
    // progress line was wiped first.
    EXPECT_NE(result.output.find("\r\033[K3 of 3 listed files match"), std::string::npos) << result.output;
}

TEST_F(UlvaneDupCheckTest, BadUsageExitsTwoAndAFolderWithoutHistoryExitsOne) {
    for (const auto& arguments :
         std::vector<std::vector<std::string>>{{"--check"},
                                               {"--check", tmp.path().string(), "extra"},
                                               {"--check", (tmp / "absent").string()},
                                               {"--check="}}) {
        const auto result = runChildProcess(kDup, arguments);
        EXPECT_EQ(result.exitStatus, 2) << arguments.size();
        EXPECT_NE(result.errorOutput.find("Try 'ulvane-dup --help'"), std::string::npos);
    }
    // The history lies one level down, in Card, and does not count for the folder above it.
    const auto result = runChildProcess(kDup, {"--check", tmp.path().string()});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.errorOutput, "ulvane-dup: " + tmp.path().string() +
                                      " holds no manifest history (no ascmhl/ascmhl_chain.xml)\n");
    EXPECT_TRUE(result.output.empty());
}
