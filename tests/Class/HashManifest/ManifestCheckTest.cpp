/*
 * Runs ManifestCheck over a small tree on disk and compares its report with what was changed. The
 * fixture writes the tree and takes the list of files from it; a test then alters the disk or the
 * list before the check runs. Findings are compared as pairs of kind and path, in order. Progress,
 * stopping and the hashing of a single open file are covered too.
 */
#include "HashManifest/ManifestCheck.h"

#include "ManifestTrees.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using Kind = ManifestCheckFinding::Kind;

namespace {
class ManifestCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        writeFile(dir / "clip.mov", patternBytes(3 << 20, 1));
        writeFile(dir / "Szene 1/Take ß.wav", patternBytes(4096, 2));
        writeFile(dir / "Szene 1/empty", "");
        // This file exists before the list is taken, yet listedFiles stays at 3 and the check does
        // not call it added.
        writeFile(dir / "ascmhl/0001_x.mhl", "not listed, not new");
        ManifestGeneration generation(testCreator());
        addTree(generation, dir.path());
        // The list is a snapshot: what a test does to the tree afterwards shows up as a difference
        // from it.
        listed = generation.files();
    }

    ManifestCheckReport check() { return ManifestCheck::run(dir.path().string(), listed, {"ascmhl"}); }

    TempDir dir;
    std::vector<ManifestFile> listed;
};

// Keeps the order of the report, so a comparison also pins the sorting of the findings.
std::vector<std::pair<Kind, std::string>> kindsAndPaths(const ManifestCheckReport& report) {
    std::vector<std::pair<Kind, std::string>> found;
    for (const auto& finding : report.findings)
        found.emplace_back(finding.kind, finding.relativePath);
    return found;
}
} // namespace

TEST_F(ManifestCheckTest, AnIntactTreeMatchesWithProgressUpToTheTotal) {
    std::vector<ManifestCheckProgress> seen;
    const auto report = ManifestCheck::run(dir.path().string(), listed, {"ascmhl"},
                                           [&](const ManifestCheckProgress& p) { seen.push_back(p); });
    // The message is evaluated only when the expectation fails, so front() is not called on the
    // empty findings of a matching report.
    EXPECT_TRUE(report.allMatch()) << report.findings.front().relativePath;
    EXPECT_EQ(report.listedFiles, 3);
    EXPECT_EQ(report.matchingFiles, 3);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().bytesDone, (3 << 20) + 4096);
    EXPECT_EQ(seen.back().bytesTotal, (3 << 20) + 4096);
    EXPECT_EQ(seen.back().filesDone, 3);
    EXPECT_GT(seen.size(), 4u); // the big file reports its chunks on the way
}

TEST_F(ManifestCheckTest, AFlippedByteARemovedFileAChangedSizeAndANewFileAreEachNamed) {
    {
        // Opening for both reading and writing keeps the rest of the file, so its size stays the
        // same and only the hash can tell.
        std::fstream clip(dir / "clip.mov", std::ios::in | std::ios::out | std::ios::binary);
        clip.seekg(2 << 20);
        const char old = static_cast<char>(clip.get());
        // Reading moved the position on by one, and a file stream needs a seek between a read and
        // a write.
        clip.seekp(2 << 20);
        clip.put(static_cast<char>(old ^ 0x01));
    }
    fs::remove(dir / "Szene 1/Take ß.wav");
    writeFile(dir / "Szene 1/empty", "now one byte");
    writeFile(dir / "Szene 2/new.txt", "n");
    writeFile(dir / "ascmhl/0002_x.mhl", "the manifest folder is no part of the tree");

    const auto report = check();
    // Sorted by the bytes of the path, not by kind: capitals come before small letters, so Take
    // precedes empty and clip.mov is last.
    EXPECT_EQ(kindsAndPaths(report), (std::vector<std::pair<Kind, std::string>>{
                                         {Kind::missing, "Szene 1/Take ß.wav"},
                                         {Kind::changedSize, "Szene 1/empty"},
                                         {Kind::added, "Szene 2/new.txt"},
                                         {Kind::changedHash, "clip.mov"},
                                     }));
    EXPECT_EQ(report.findings[1].detail, "size 12, listed 0");
    EXPECT_EQ(report.findings[3].detail, "xxh128 " + xxh128Hex(readFile(dir / "clip.mov")) + ", listed " +
                                             xxh128Hex(patternBytes(3 << 20, 1)));
    EXPECT_EQ(report.matchingFiles, 0);
    EXPECT_FALSE(report.allMatch());
}

TEST_F(ManifestCheckTest, LinksAndFifosInPlaceOfListedFilesAreNotFollowedNorWaitedOn) {
    fs::rename(dir / "clip.mov", dir / "elsewhere.mov");
    // The link leads to the very bytes that are listed, so a check that followed it would report a
    // match instead of a missing file.
    fs::create_symlink(dir / "elsewhere.mov", dir / "clip.mov");
    fs::rename(dir / "Szene 1", dir / "Szene 1 real");
    fs::create_directory_symlink(dir / "Szene 1 real", dir / "Szene 1");
    fs::remove(dir / "Szene 1 real/empty");
    // Opening a fifo for reading normally blocks until a writer comes, so a check that simply
    // opened it would hang here.
    ASSERT_EQ(::mkfifo((dir / "Szene 1 real/empty").c_str(), 0644), 0);
    // The copied entry is that of clip.mov, with its size of 3 MiB. The fifo is still reported as
    // missing and not as changedSize, so the file type decides before the size.
    listed.push_back(listed.back());
    listed.back().relativePath = "Szene 1 real/empty";

    const auto report = check();
    const auto found = kindsAndPaths(report);
    // A space sorts before a slash, which puts "Szene 1 real/" ahead of "Szene 1/", although the
    // list has that entry last.
    EXPECT_EQ(found, (std::vector<std::pair<Kind, std::string>>{
                         {Kind::added, "Szene 1 real/Take ß.wav"},
                         {Kind::missing, "Szene 1 real/empty"},
                         {Kind::missing, "Szene 1/Take ß.wav"},
                         {Kind::missing, "Szene 1/empty"},
                         {Kind::missing, "clip.mov"},
                         {Kind::added, "elsewhere.mov"},
                     }));
    EXPECT_EQ(report.findings[1].detail, "not a regular file");
}

TEST(ManifestCheckHashTest, HashOfFileReadsTheWholeFileInChunks) {
    TempDir dir;
    // Three bytes more than whole mebibytes, so that the end of the file does not fall on such a
    // boundary.
    const std::string bytes = patternBytes((5 << 20) + 3, 9);
    writeFile(dir / "f", bytes);
    const int fd = ::open((dir / "f").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    std::size_t total = 0;
    const auto digest = ManifestCheck::hashOfFile(fd, [&](std::size_t chunk) {
        total += chunk;
        return true;
    });
    ::close(fd);
    ASSERT_TRUE(digest);
    EXPECT_EQ(hexText(*digest), xxh128Hex(bytes));
    EXPECT_EQ(total, bytes.size());
    // A descriptor that cannot be read gives no digest, rather than the hash of no input.
    EXPECT_FALSE(ManifestCheck::hashOfFile(-1));
}

TEST_F(ManifestCheckTest, AStopEndsTheCheckInsideABigFileAndIsNoMatch) {
    std::stop_source stop;
    std::int64_t lastBytes = 0;
    const auto report = ManifestCheck::run(
        dir.path().string(), listed, {"ascmhl"},
        [&](const ManifestCheckProgress& p) {
            lastBytes = p.bytesDone;
            // The stop is requested from within the progress call, in the middle of clip.mov. If
            // it were noticed only between files, lastBytes would reach the full 3149824 instead
            // of 1052672.
            if (p.bytesDone >= (1 << 20))
                stop.request_stop();
        },
        stop.get_token());
    EXPECT_TRUE(report.stopped);
    EXPECT_FALSE(report.allMatch());
    // The file cut short is reported neither as changed nor as missing; only the stopped flag
    // keeps the report from being a match.
    EXPECT_TRUE(report.findings.empty());
    EXPECT_EQ(lastBytes, 4096 + (1 << 20)); // the small file, then the first chunk of the big one
}
