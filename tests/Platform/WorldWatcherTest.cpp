/*
 * Starts a WorldWatcher on a temporary world, changes folders and files there, and compares the
 * changes it reports, in order. Volumes must exist before the start, or the watcher is refused.
 */
#include "WorldWatcher.h"

#include "TempDir.h"
#include "WaitFor.h"

#include <gtest/gtest.h>

#include <cstdio>

using Change = WorldWatcher::Change;

namespace {
// Changes may arrive over several calls, so they are gathered until enough are there or waitFor
// gives up. Surplus ones from the last call are kept and make the comparison fail.
std::vector<Change> collect(WorldWatcher& watcher, std::size_t expected) {
    std::vector<Change> all;
    waitFor([&] {
        for (auto change : watcher.takeChanges())
            all.push_back(change);
        return all.size() >= expected;
    });
    return all;
}
} // namespace

TEST(WorldWatcherTest, VolumeFoldersAndSnapshotReplacementsBecomeChanges) {
    TempDir world;
    std::filesystem::create_directories(world / "Volumes");
    std::filesystem::create_directories(world / "Disks");
    auto watcher = WorldWatcher::start(world.path());
    ASSERT_TRUE(watcher) << watcher.error();
    EXPECT_TRUE(watcher.value()->takeChanges().empty());

    std::filesystem::create_directory(world / "Volumes/Alpha");                 // mount
    std::filesystem::rename(world / "Volumes/Alpha", world / "Volumes/Backup"); // rename
    std::filesystem::rename(world / "Volumes/Backup", world / "Disks/disk5s2"); // eject
    writeFile(world / "registry.json.tmp", "{}");
    std::filesystem::rename(world / "registry.json.tmp", world / "registry.json"); // hot-plug
    writeFile(world / "Volumes/stray-file", "not a volume");

    // Six steps give four changes: neither writing the temporary file nor the stray file in
    // Volumes counts.
    EXPECT_EQ(collect(*watcher.value(), 4), (std::vector<Change>{Change::volumeMounted, Change::volumeRenamed,
                                                                 Change::volumeUnmounted, Change::registry}));
}

TEST(WorldWatcherTest, AWorldWithoutVolumesFolderIsRefusedWithAMessage) {
    TempDir world;
    auto watcher = WorldWatcher::start(world.path());
    ASSERT_FALSE(watcher);
    EXPECT_NE(watcher.error().find(world.path().string()), std::string::npos);
}
