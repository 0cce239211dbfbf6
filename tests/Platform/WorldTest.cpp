/*
 * Exercises World on real temporary directories. Paths given to inside() must stay under the root,
 * and a volume's folder must survive the move into Disks and back. takeOffline() and bringOnline()
 * return a value that tests true on failure, so the false results asserted here mean success.
 */
#include "World.h"

#include "TempDir.h"

#include <gtest/gtest.h>

TEST(WorldTest, InsideRefusesPathsThatLeaveTheWorld) {
    TempDir dir;
    std::filesystem::create_directories(dir / "world/Volumes/Real");
    std::filesystem::create_directories(dir / "outside");
    std::filesystem::create_directory_symlink(dir / "outside", dir / "world/Volumes/Out");
    // A relative link whose target stays in the world, the counterpart to Out.
    std::filesystem::create_directory_symlink("Real", dir / "world/Volumes/In");
    const auto world = World::open(dir / "world");
    ASSERT_TRUE(world) << world.error();

    struct Case {
        std::string path;
        std::string fragment;
    };
    // The last path doesn't exist, yet the link in its existing part must still be followed.
    for (const Case& c : std::vector<Case>{{"/etc", "is absolute"},
                                           {(dir / "world/Volumes/Real").string(), "is absolute"},
                                           {"Volumes/../../outside", "climbs out"},
                                           {"..", "climbs out"},
                                           {"Volumes/Out", "leads out of the world"},
                                           {"Volumes/Out/new/file", "leads out of the world"}}) {
        const auto refused = world->inside(c.path);
        ASSERT_FALSE(refused) << c.path;
        EXPECT_NE(refused.error().find(c.fragment), std::string::npos) << refused.error();
    }
    // The result keeps the link's name, not its target.
    EXPECT_EQ(world->inside("Volumes/In").value(), world->root() / "Volumes/In");
    EXPECT_EQ(world->inside("Volumes/New Disk/x").value(), world->root() / "Volumes/New Disk/x");
}

TEST(WorldTest, TakingAVolumeOfflineKeepsItsContentsAndBringsThemBack) {
    TempDir dir;
    writeFile(dir / "Volumes/Photos/a.jpg", "picture");
    const auto world = World::open(dir.path());
    const MountEntry mount{"/dev/disk4s2", "Volumes/Photos", 100};
    ASSERT_FALSE(world->takeOffline(mount));
    EXPECT_FALSE(std::filesystem::exists(dir / "Volumes/Photos"));
    EXPECT_EQ(readFile(dir / "Disks/disk4s2/a.jpg"), "picture");

    // Disks/disk4s2 is still occupied, so the second folder gets the suffix -1 instead of
    // overwriting it.
    writeFile(dir / "Volumes/Photos/b.jpg", "another");
    ASSERT_FALSE(world->takeOffline(mount));
    EXPECT_EQ(readFile(dir / "Disks/disk4s2-1/b.jpg"), "another");

    ASSERT_FALSE(world->bringOnline(mount));
    EXPECT_EQ(readFile(dir / "Volumes/Photos/a.jpg"), "picture");
    // The root mount must be refused.
    EXPECT_TRUE(world->takeOffline({"/dev/disk0s2", "/", 100}));
}
