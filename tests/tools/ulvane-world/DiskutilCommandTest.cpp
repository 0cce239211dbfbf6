/*
 * Runs the diskutil commands against a demo world built afresh for each test and checks their
 * effect on the registry, the mounts and the folders. Erasing and creating must leave an empty
 * volume under the new name, while ejecting moves the data to an offline folder under Disks, named
 * after the device node. Refused requests must change nothing, and several tests rely on that by
 * sending further commands to the same world.
 */
#include "TempDir.h"
#include "WorldFixture.h"
#include "WorldTool.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {
// Tells an absent or non-boolean property, which gives an empty optional, from a flag that is
// really false. Comparing the result with false therefore also proves that the flag exists.
std::optional<bool> flagOf(const IORegistryEntry& entry, const std::string& key) {
    const auto found = entry.properties.find(key);
    const bool* flag = found == entry.properties.end() ? nullptr : std::get_if<bool>(&found->second.value);
    return flag ? std::optional<bool>(*flag) : std::nullopt;
}

class DiskutilCommandTest : public testing::Test {
protected:
    void SetUp() override { buildDemoWorld(world()); }

    fs::path world() const { return dir_ / "world"; }
    // Puts the world option before the verb; the eject test passes it last, so both positions are
    // covered.
    ChildProcessResult diskutil(const std::vector<std::string>& arguments) const {
        std::vector<std::string> full = {"diskutil", "--world", world().string()};
        full.insert(full.end(), arguments.begin(), arguments.end());
        return runWorldTool(full);
    }
    // Reads the file again on each call, so a test sees what the last command wrote. It uses
    // EXPECT because ASSERT works only in functions that return void, and gives null if loading
    // fails.
    std::unique_ptr<IORegistryTree> registry() const {
        auto tree = RegistrySnapshot::load(world() / "registry.json");
        EXPECT_TRUE(tree) << tree.error();
        return tree ? std::move(tree.value()) : nullptr;
    }
    // Returns a fresh copy. A pointer from mountOf points into that copy, so keep it in a variable
    // if the pointer must outlive the statement.
    MachineDescription machine() const { return MachineDescription::load(world() / "machine.json").value(); }

    TempDir dir_;
};
} // namespace

TEST_F(DiskutilCommandTest, EraseOfABlankDiskPartitionsItAndMountsTheNamedVolume) {
    const auto result = diskutil({"eraseDisk", "JHFS+", "Backup 1", "/dev/disk7"});
    ASSERT_EQ(result.exitStatus, 0) << result.errorOutput;
    const auto tree = registry();
    // The disk starts out blank, so the open flag, the partition scheme and both partitions looked
    // up below must all come from the erase.
    IORegistryEntry* whole = RegistryEditing::mediumOf(*tree->root, "/dev/disk7");
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(flagOf(*whole, "Open"), true);
    EXPECT_EQ(*whole->properties.at("Content").text(), "GUID_partition_scheme");
    IORegistryEntry* volume = RegistryEditing::mediumOf(*tree->root, "/dev/disk7s2");
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(volume->name, "Backup 1");
    EXPECT_EQ(flagOf(*volume, "Open"), true);
    EXPECT_EQ(flagOf(*volume, "Leaf"), true);
    EXPECT_FALSE(volume->properties.at("Content").text()->empty());
    // The first partition stays closed; the named volume is the second one, which is why the mount
    // is looked up under s2.
    EXPECT_EQ(flagOf(*RegistryEditing::mediumOf(*tree->root, "/dev/disk7s1"), "Open"), false);
    const MachineDescription mounts = machine();
    const MountEntry* mount = mounts.mountOf("/dev/disk7s2");
    ASSERT_NE(mount, nullptr);
    EXPECT_EQ(mount->directory, "Volumes/Backup 1");
    EXPECT_TRUE(fs::is_directory(world() / "Volumes/Backup 1"));
    EXPECT_TRUE(fs::is_empty(world() / "Volumes/Backup 1"));

    const auto df = runWorldTool({"df", "--world", world().string()});
    // The newline after the name proves that the row ends there and that the blank in the name is
    // kept.
    EXPECT_NE(df.output.find(fs::canonical(world()).string() + "/Volumes/Backup 1\n"), std::string::npos)
        << df.output;
}

TEST_F(DiskutilCommandTest, EraseLeavesAnEmptyVolumeWhateverWasLeftOffline) {
    // Data an earlier disk left offline under the node the erased disk's volume gets, and the data of
    // an ejected disk that is then erased.
    writeFile(world() / "Disks/disk7s2/old/photo.jpg", "old photo");
    // After the eject the data of this disk lies in Disks/disk4s2, just as the file written above
    // lies in Disks/disk7s2. Both disks thus have old data waiting under the node of their next
    // volume.
    ASSERT_EQ(diskutil({"eject", "/dev/disk4"}).exitStatus, 0);
    for (const auto& [disk, name] : {std::pair{"/dev/disk7", "Fresh"}, std::pair{"/dev/disk4", "Again"}}) {
        const auto result = diskutil({"eraseDisk", "JHFS+", name, disk});
        ASSERT_EQ(result.exitStatus, 0) << result.errorOutput;
        EXPECT_TRUE(fs::is_empty(world() / "Volumes" / name)) << name;
    }
    // The offline folders must be gone as well, or a later mount of the same node could bring the
    // old files back.
    EXPECT_FALSE(fs::exists(world() / "Disks/disk7s2"));
    EXPECT_FALSE(fs::exists(world() / "Disks/disk4s2"));
}

TEST_F(DiskutilCommandTest, ApfsCreateOnAPartitionEmptiesAndRenamesIt) {
    ASSERT_FALSE(fs::is_empty(world() / "Volumes/Alpha"));
    const auto result = diskutil({"apfs", "create", "/dev/disk5s2", "Fresh"});
    ASSERT_EQ(result.exitStatus, 0) << result.errorOutput;
    EXPECT_FALSE(fs::exists(world() / "Volumes/Alpha"));
    EXPECT_TRUE(fs::is_empty(world() / "Volumes/Fresh"));
    const auto tree = registry();
    EXPECT_EQ(RegistryEditing::mediumOf(*tree->root, "/dev/disk5s2")->name, "Fresh");
    EXPECT_EQ(machine().mountOf("/dev/disk5s2")->directory, "Volumes/Fresh");

    // Given a whole disk, the command has to partition it first, so the volume ends up on s2 and
    // not on the node that was named.
    ASSERT_EQ(diskutil({"apfs", "create", "/dev/disk7", "Whole"}).exitStatus, 0);
    EXPECT_EQ(machine().mountOf("/dev/disk7s2")->directory, "Volumes/Whole");
}

TEST_F(DiskutilCommandTest, EjectUnmountsAndKeepsTheData) {
    const std::string registryBefore = readFile(world() / "registry.json");
    const auto result = runWorldTool({"diskutil", "eject", "/dev/disk4", "--world", world().string()});
    ASSERT_EQ(result.exitStatus, 0) << result.errorOutput;
    EXPECT_FALSE(fs::exists(world() / "Volumes/Media"));
    // The offline folder carries the name of the partition and not of the volume, so Media becomes
    // disk4s2. The nested clip of 16 MiB shows that the tree moved intact.
    EXPECT_EQ(fs::file_size(world() / "Disks/disk4s2/Video/Raw/clip-4.mov"), 16u << 20);
    EXPECT_EQ(machine().mountOf("/dev/disk4s2"), nullptr);
    // Ejecting changes the mounts only. Comparing inside EXPECT_TRUE keeps a failure from printing
    // both registries in full.
    EXPECT_TRUE(readFile(world() / "registry.json") == registryBefore);
    const auto df = runWorldTool({"df", "--world", world().string()});
    EXPECT_EQ(df.output.find("/dev/disk4s2"), std::string::npos);
}

TEST_F(DiskutilCommandTest, RefusesBadRequestsAndChangesNothing) {
    const std::string registryBefore = readFile(world() / "registry.json");
    const std::string machineBefore = readFile(world() / "machine.json");
    struct Case {
        std::vector<std::string> arguments;
        std::string fragment;
    };
    // The cases run in turn on one world, so each refusal must leave it fit for the next. Names
    // are tried at the edges: empty, dots, a slash, a control character, and 256 bytes where 255
    // is the limit.
    const std::vector<Case> cases = {
        {{"eject", "/dev/disk99"}, "has no device /dev/disk99"},
        {{"eject", "/dev/disk9"}, "has no device /dev/disk9"},
        {{"eject", "disk4"}, "is not a device node"},
        {{"eraseDisk", "JHFS+", "New", "/dev/disk5s2"}, "eraseDisk needs a whole disk"},
        {{"eraseDisk", "JHFS+", "New", "/dev/disk0"}, "the startup disk cannot be erased"},
        {{"eraseDisk", "JHFS+", "Beta", "/dev/disk7"}, "a volume named \"Beta\" is mounted already"},
        {{"apfs", "create", "/dev/disk7", ""}, "the volume name is refused: the name is empty"},
        {{"apfs", "create", "/dev/disk7", "."}, "the volume name is refused"},
        {{"apfs", "create", "/dev/disk7", ".."}, "the volume name is refused"},
        {{"apfs", "create", "/dev/disk7", "/"}, "the volume name is refused"},
        {{"apfs", "create", "/dev/disk7", "../../escape"}, "the volume name is refused"},
        {{"apfs", "create", "/dev/disk7", "tab\there"}, "control characters"},
        {{"apfs", "create", "/dev/disk7", std::string(256, 'x')}, "longer than 255 bytes"},
    };
    for (const Case& c : cases) {
        const auto result = diskutil(c.arguments);
        EXPECT_EQ(result.exitStatus, 1) << c.fragment;
        EXPECT_NE(result.errorOutput.find(c.fragment), std::string::npos) << result.errorOutput;
    }
    // A format or verb that the tool does not take is a usage error with status 2, unlike the
    // refusals above, which give 1.
    EXPECT_EQ(diskutil({"eraseDisk", "ExFAT", "New", "/dev/disk7"}).exitStatus, 2);
    EXPECT_EQ(diskutil({"partitionDisk", "/dev/disk7"}).exitStatus, 2);
    EXPECT_TRUE(readFile(world() / "registry.json") == registryBefore);
    EXPECT_EQ(readFile(world() / "machine.json"), machineBefore);
    // From the Volumes folder, "../../escape" climbs past the world and lands beside it, which is
    // the path tested here.
    EXPECT_FALSE(fs::exists(world() / "../escape"));
}

TEST_F(DiskutilCommandTest, ADiskWithAnOpenFileIsBusy) {
    const fs::path file = world() / "Volumes/Alpha/Old Backup/inventory.txt";
    // The descriptor is held by this test process while the tool runs as its child, so the tool
    // has to notice files opened by others. It must stay open until both commands are done.
    const int fd = open(file.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    const auto erase = diskutil({"eraseDisk", "JHFS+", "New", "/dev/disk5"});
    const auto eject = diskutil({"eject", "/dev/disk5"});
    close(fd);
    EXPECT_EQ(erase.exitStatus, 1);
    EXPECT_NE(erase.errorOutput.find("is busy"), std::string::npos) << erase.errorOutput;
    EXPECT_EQ(eject.exitStatus, 1);
    EXPECT_TRUE(fs::exists(file));
    // With the file closed the same eject works, which shows that the two refusals left the disk
    // usable.
    EXPECT_EQ(diskutil({"eject", "/dev/disk5"}).exitStatus, 0);
}

TEST_F(DiskutilCommandTest, NeverErasesThroughAVolumeFolderThatLeadsOutOfTheWorld) {
    writeFile(dir_ / "outside/precious.txt", "not yours");
    // The real folder is swapped for a link, so that emptying or moving the volume by its path
    // would touch the outside folder.
    fs::remove_all(world() / "Volumes/Alpha");
    fs::create_directory_symlink(dir_ / "outside", world() / "Volumes/Alpha");
    // All three commands meet the same link, so each refusal must also leave the link itself in
    // place for the next one.
    for (const auto& arguments :
         std::vector<std::vector<std::string>>{{"eraseDisk", "JHFS+", "New", "/dev/disk5"},
                                               {"apfs", "create", "/dev/disk5s2", "New"},
                                               {"eject", "/dev/disk5"}}) {
        const auto result = diskutil(arguments);
        EXPECT_EQ(result.exitStatus, 1) << arguments[0];
        EXPECT_NE(result.errorOutput.find("leads out of the world"), std::string::npos) << result.errorOutput;
    }
    EXPECT_EQ(readFile(dir_ / "outside/precious.txt"), "not yours");
}
