/*
 * Runs the copy engine on a small source tree and checks the hash manifests it hands over for each
 * destination. The fixture installs a write callback that stores files and folders per destination
 * root instead of writing a manifest; each test then compares that record with a listing hashed
 * independently from the source. Manifests have to be installed before the run starts, and the
 * record has to be cleared between runs because the callback adds to it.
 */
#include "FileCopy/FileCopy.h"

#include "EventCenter/EventCenter.h"

#include "ManifestTrees.h"
#include "TempDir.h"
#include "TmpfsMount.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <mutex>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {
constexpr std::size_t MiB = 1048576;

// One file as a manifest lists it. The defaulted comparison covers all three fields, so comparing
// two Listings checks paths, sizes, hashes and actions in one step.
struct Listed {
    std::int64_t size = 0;
    std::string xxh128;
    HashAction action = HashAction::original;

    bool operator==(const Listed&) const = default;
};
using Listing = std::map<std::string, Listed>;

// A run with hash manifests, its generations taken as the engine hands them over at the end.
class FileCopyManifestTest : public ::testing::Test {
protected:
    // Three files and one folder without files. The clip is 17 bytes longer than 3 MiB, so it does
    // not end on a MiB boundary, and one file is empty.
    FileCopyManifestTest() : engine(center, MachineSettings{}) {
        writeFile(src() / "clip.mov", patternBytes(3 * MiB + 17, 4));
        writeFile(src() / "Ordner mit Ü/notes.txt", "notes");
        writeFile(src() / "Ordner mit Ü/deeper/empty", "");
        fs::create_directories(src() / "no files");
    }

    fs::path src() const { return tmp / "src"; }
    std::vector<std::string> roots(int n) const {
        std::vector<std::string> out;
        for (int i = 1; i <= n; ++i) {
            fs::create_directories(tmp / ("d" + std::to_string(i)));
            out.push_back((tmp / ("d" + std::to_string(i))).string());
        }
        return out;
    }
    // Has to be called before run(). The text given here is what the callback returns for each
    // manifest, and the run treats it as the reason why the manifest could not be written.
    void withManifests(std::string problem = {}) {
        auto output = std::make_shared<HashManifestOutput>();
        output->creator = testCreator();
        output->write = [this, problem](const std::string& root, const ManifestGeneration& generation) {
            // Guards both maps, so that the callback may be called for different destinations from
            // different threads.
            std::lock_guard lock(mutex);
            Listing& listing = written[root];
            for (const ManifestFile& file : generation.files())
                listing[file.relativePath] = {file.size, hexText(file.xxh128), file.action};
            folders[root] = generation.folders();
            return problem;
        };
        engine.setHashManifests(std::move(output));
    }
    void run(const std::vector<std::string>& destinations, bool verify) {
        engine.setBVerifyFiles(verify);
        engine.SetBackupDiskValue({src().string()}, src().string(), destinations);
        engine.StartBackup();
    }
    // What the source holds, hashed by libxxhash itself, with the action every file should have.
    Listing expected(HashAction action) const {
        // The hashes come from the test helper and not from the engine, so an engine that hashes
        // wrongly cannot agree with itself.
        Listing listing;
        for (const auto& [path, file] : expectedFiles(src()))
            listing[path] = {file.size, file.xxh128, action};
        return listing;
    }

    TempDir tmp;
    EventCenter center;
    FileCopy engine;
    std::mutex mutex;
    std::map<std::string, Listing> written;
    std::map<std::string, std::vector<std::string>> folders;
};
} // namespace

TEST_F(FileCopyManifestTest, EveryCopiedFileIsListedWithItsSourceHashOnEveryDestination) {
    for (const bool verify : {false, true}) {
        SCOPED_TRACE(verify ? "verified" : "copied");
        // The callback merges into the listing of a root. Without this, entries of the first pass
        // would hide files missing from the second.
        written.clear();
        const auto destinations = roots(2);
        withManifests();
        run(destinations, verify);
        ASSERT_EQ(engine.counts().filesFailed, 0);
        ASSERT_EQ(written.size(), 2u);
        for (const auto& root : destinations) {
            EXPECT_EQ(written[root], expected(verify ? HashAction::verified : HashAction::original));
            // A folder without files is part of the tree too.
            EXPECT_NE(std::find(folders[root].begin(), folders[root].end(), "no files"), folders[root].end());
        }
    }
}

TEST_F(FileCopyManifestTest, WithoutManifestsNothingIsHandedOver) {
    const auto destinations = roots(1);
    run(destinations, true);
    EXPECT_EQ(engine.counts().filesCopied, 3);
    EXPECT_TRUE(written.empty());
}

TEST_F(FileCopyManifestTest, AFileThatFailedOnADestinationIsNotListedThere) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    const auto destinations = roots(2);
    // The clip of 3 MiB and 17 bytes cannot fit into 1 MiB, while the two small files can. Exactly
    // one file therefore fails, and only on the second root.
    TmpfsMount small(destinations[1], "size=1m");
    ASSERT_TRUE(small.mounted());
    for (const bool verify : {false, true}) {
        SCOPED_TRACE(verify ? "verified" : "copied");
        written.clear();
        withManifests();
        run(destinations, verify);
        EXPECT_EQ(engine.counts().filesFailed, 1);
        const HashAction action = verify ? HashAction::verified : HashAction::original;
        EXPECT_EQ(written[destinations[0]], expected(action));
        // The failed file is left out of the second root's list alone; the first root still lists
        // all three.
        Listing withoutClip = expected(action);
        withoutClip.erase("clip.mov");
        EXPECT_EQ(written[destinations[1]], withoutClip);
    }
}

TEST_F(FileCopyManifestTest, AManifestNotWrittenIsCountedAndToldButTheFilesStayCopied) {
    std::vector<std::string> messages;
    center.addObserver(
        [&](const Notification& n) { messages.push_back(n.value<std::string>("MessageInfo").value_or("")); },
        "FileCopyMessage");
    const auto destinations = roots(1);
    withManifests("disk full");
    run(destinations, false);
    const FileCopyCounts counts = engine.counts();
    EXPECT_EQ(counts.filesCopied, 3);
    EXPECT_EQ(counts.filesFailed, 0);
    // A manifest that fails has a counter of its own and leaves filesFailed at 0.
    EXPECT_EQ(counts.manifestFailures, 1);
    EXPECT_NE(std::find(messages.begin(), messages.end(),
                        "Hash manifest of " + destinations[0] + " could not be written: disk full"),
              messages.end());
}

TEST_F(FileCopyManifestTest, EachDestinationKeepsItsBytesAndDiskTime) {
    const auto destinations = roots(2);
    run(destinations, false);
    const std::vector<DestinationWork> work = engine.destinationWork();
    ASSERT_EQ(work.size(), 2u);
    for (const DestinationWork& destination : work) {
        // The sum of the three files: 3145728 + 17 for the clip, 5 for the notes and 0 for the
        // empty file, 3145750 bytes on each destination and not shared between them.
        EXPECT_EQ(destination.bytesWritten, static_cast<std::int64_t>(3 * MiB + 17 + 5));
        EXPECT_GT(destination.diskTime.count(), 0);
    }
}
