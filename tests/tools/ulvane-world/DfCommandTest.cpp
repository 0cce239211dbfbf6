/*
 * Runs "ulvane-world df" on small worlds built in a temporary directory and compares its table
 * with figures worked out by hand or read from the kernel. Each test describes the mounts, lets
 * buildWorld lay out the folders, changes files in them and then splits the printed table into
 * words. Sizes are in blocks of 512 bytes, and a file counts with its length rounded up to whole
 * blocks.
 */
#include "TempDir.h"
#include "WorldFixture.h"
#include "WorldTool.h"

#include <cstring>
#include <sstream>

#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {
// Splits at any run of white space, so column padding vanishes, and so do double spaces inside a
// mount point: "My  Disk" comes back as the two words "My" and "Disk".
std::vector<std::vector<std::string>> linesOf(const std::string& output) {
    std::vector<std::vector<std::string>> lines;
    std::istringstream stream(output);
    for (std::string line; std::getline(stream, line);) {
        std::istringstream words(line);
        std::vector<std::string> fields;
        for (std::string word; words >> word;)
            fields.push_back(word);
        lines.push_back(fields);
    }
    return lines;
}

// Joins the words from the ninth on, since a mount point with spaces is spread over several
// fields. The result has single spaces whatever was printed, and is empty for a row of eight
// fields or fewer.
std::string mountPointOf(const std::vector<std::string>& fields) {
    std::string joined;
    for (std::size_t i = 8; i < fields.size(); ++i)
        joined += (i > 8 ? " " : "") + fields[i];
    return joined;
}

MachineDescription machineOf(std::vector<MountEntry> mounts) {
    MachineDescription machine;
    machine.loginName = "ada";
    machine.mounts = std::move(mounts);
    return machine;
}
} // namespace

TEST(DfCommandTest, ListsEveryMountWithWhatItsFolderHolds) {
    TempDir dir;
    auto tree = smallRegistry();
    RegistryEditing::addChild(*tree->root, "Other", "2", "IOMedia", {{"BSD Name", {std::string("disk2s1")}}});
    buildWorld(dir / "world", *tree,
               machineOf({{"/dev/disk1s1", "/", 100000}, {"/dev/disk2s1", "Volumes/My  Disk", 2000, 500}}));
    writeFile(dir / "world/Users/ada/a.txt", std::string(1, 'a'));
    writeFile(dir / "world/Users/ada/Pictures/b.jpg", std::string(1025, 'b'));
    // The file is exactly 10 blocks long; the link to /usr beside it must add nothing, neither
    // itself nor what it leads to.
    writeFile(dir / "world/Volumes/My  Disk/c.bin", std::string(512 * 10, 'c'));
    fs::create_symlink("/usr", dir / "world/Volumes/My  Disk/link");

    const auto result = runWorldTool({"df", "--world", (dir / "world").string()});
    ASSERT_EQ(result.exitStatus, 0) << result.errorOutput;
    const auto lines = linesOf(result.output);
    ASSERT_EQ(lines.size(), 3u) << result.output;
    EXPECT_EQ(lines[0][0], "Filesystem");
    EXPECT_EQ(lines[0].size(), 10u) << "the header holds no device node";

    // The program prints the volume's path with links resolved, so the temporary directory has to
    // be resolved too before the texts can match.
    const std::string root = fs::canonical(dir / "world").string();
    struct Expected {
        std::string device;
        long long total;
        long long used;
        std::string mountPoint;
    };
    // In the root, 1 byte takes 1 block and 1025 bytes take 3, as two blocks hold only 1024. The
    // 10 blocks of the second volume are not added to the root, although its folder lies inside
    // the world.
    const std::vector<Expected> expected = {{"/dev/disk1s1", 100000, 1 + 3, "/"},
                                            // the blocks a captured volume had in use, then its folder's
                                            {"/dev/disk2s1", 2000, 500 + 10, root + "/Volumes/My Disk"}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& fields = lines[i + 1];
        ASSERT_GE(fields.size(), 9u);
        EXPECT_EQ(fields[0], expected[i].device);
        EXPECT_EQ(std::stoll(fields[1]), expected[i].total);
        EXPECT_EQ(std::stoll(fields[2]), expected[i].used);
        EXPECT_EQ(std::stoll(fields[3]), expected[i].total - expected[i].used);
        EXPECT_EQ(fields[4].back(), '%');
        EXPECT_EQ(fields[7].back(), '%');
        EXPECT_EQ(mountPointOf(fields), expected[i].mountPoint);
    }
    // 510 of 2000 blocks are 25.5 percent, which is shown as 26%.
    EXPECT_EQ(lines[2][4], "26%");
}

TEST(DfCommandTest, AVolumeFolderThatIsAFileSystemReportsItsRealFigures) {
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting a tmpfs needs root";
    TempDir dir;
    // The described total of 999 must not appear in the result: once a file system is mounted on
    // the folder, its own figures count.
    buildWorld(dir / "world", *smallRegistry(), machineOf({{"/dev/disk1s1", "Volumes/Small", 999}}));
    const fs::path folder = dir / "world/Volumes/Small";
    ASSERT_EQ(mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=4m"), 0) << std::strerror(errno);
    writeFile(folder / "fill.bin", std::string(1 << 20, 'x'));
    // Read after the file is written and with nothing written in between, so the free space
    // matches what the program sees.
    struct statvfs figures {};
    ASSERT_EQ(statvfs(folder.c_str(), &figures), 0);
    const auto result = runWorldTool({"df", "--world", (dir / "world").string()});
    // Unmounted before the result is checked, because a fatal check would leave the test with the
    // tmpfs still mounted in the temporary directory.
    umount(folder.c_str());
    ASSERT_EQ(result.exitStatus, 0) << result.errorOutput;
    const auto fields = linesOf(result.output).at(1);
    EXPECT_EQ(std::stoll(fields[1]), static_cast<long long>(figures.f_blocks * figures.f_frsize / 512));
    EXPECT_EQ(std::stoll(fields[3]), static_cast<long long>(figures.f_bavail * figures.f_frsize / 512));
    // The file's 1 MiB is 2048 blocks; a lower bound leaves room for anything else the tmpfs
    // counts as used.
    EXPECT_GE(std::stoll(fields[2]), 2048);
}

TEST(DfCommandTest, AMissingOrEscapingVolumeFolderIsReportedAndTheRestListed) {
    TempDir dir;
    auto tree = smallRegistry();
    buildWorld(dir / "world", *tree,
               machineOf({{"/dev/disk1s1", "Volumes/Gone", 10},
                          {"/dev/disk1", "Volumes/Out", 10},
                          {"/dev/disk2", "Volumes/Here", 10}}));
    fs::remove(dir / "world/Volumes/Gone");
    // The folder has to go before a link can take its name. The link's target exists, so the
    // complaint must be about where it leads and not about a missing folder.
    fs::remove(dir / "world/Volumes/Out");
    fs::create_directories(dir / "elsewhere");
    fs::create_directory_symlink(dir / "elsewhere", dir / "world/Volumes/Out");

    const auto result = runWorldTool({"df", "--world", (dir / "world").string()});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.errorOutput.find("/dev/disk1s1: the volume folder"), std::string::npos)
        << result.errorOutput;
    EXPECT_NE(result.errorOutput.find("leads out of the world"), std::string::npos) << result.errorOutput;
    const auto lines = linesOf(result.output);
    // The header and one row: the two bad volumes are left out of the table, and the good one
    // after them is still listed despite exit status 1.
    ASSERT_EQ(lines.size(), 2u) << result.output;
    EXPECT_EQ(lines[1][0], "/dev/disk2");
}
