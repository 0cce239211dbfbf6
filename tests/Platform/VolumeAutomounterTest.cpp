/*
 * Drives VolumeAutomounter with block devices built in memory, so nothing is really mounted: the
 * tests look at the volumes it would mount, their mount types and its diagnostics. Devices made by
 * the helpers are tied together by machineWith, handed to volumesToMount, and the result is often
 * cut down to device nodes for comparison. An automounter remembers earlier volumesToMount calls,
 * so the order of calls on one object is part of what a test checks.
 */
#include "VolumeAutomounter.h"

#include "DiagnosticsCapture.h"

#include <gtest/gtest.h>

namespace {
const char* const kEfiType = "C12A7328-F81F-11D2-BA4B-00A0C93EC93B";

// The serial is what tells two disks under the same node apart, so a test that swaps disks passes
// another one.
LinuxBlockDevice disk(const std::string& name, const std::string& serial = "S1") {
    LinuxBlockDevice device;
    device.name = name;
    device.node = "/dev/" + name;
    device.bytes = 1 << 30;
    device.model = "Bay Disk";
    device.serial = serial;
    return device;
}

// The "p" stands before the number as the kernel writes it for disk names ending in a digit:
// "loop5" and 1 give loop5p1 and /dev/loop5p1. diskName must equal the disk's name, or machineWith
// cannot pair the two.
LinuxBlockDevice partition(const std::string& diskName, int number, const std::string& fileSystem,
                           const std::string& label = {}) {
    LinuxBlockDevice device;
    device.name = diskName + "p" + std::to_string(number);
    device.node = "/dev/" + device.name;
    device.disk = diskName;
    device.partitionNumber = number;
    device.fileSystem = fileSystem;
    device.label = label;
    return device;
}

// Marks each disk that a partition in the list names, wherever the two stand in it. With loop5,
// loop5p1 and a lone loop6, only loop5 gets hasPartitions.
LinuxDevices machineWith(std::vector<LinuxBlockDevice> devices) {
    LinuxDevices machine;
    for (auto& device : devices) {
        if (!device.isDisk()) {
            for (auto& other : devices) {
                if (other.name == device.disk)
                    other.hasPartitions = true;
            }
        }
    }
    // Moved only after the loops, which still read and change the vector's elements.
    machine.blockDevices = std::move(devices);
    return machine;
}

// Keeps the order of the volumes, so comparing the nodes checks the order too.
std::vector<std::string> nodesOf(const std::vector<VolumeAutomounter::Volume>& volumes) {
    std::vector<std::string> nodes;
    for (const auto& volume : volumes)
        nodes.push_back(volume.node);
    return nodes;
}

// A machine whose kernel mounts ext4, vfat, exfat and ntfs3, with a FUSE helper for nothing else.
VolumeAutomounter automounter(std::set<std::string> helpers = {}) {
    // The text is laid out like /proc/filesystems, where "nodev" marks a file system that needs no
    // block device. The lambda holds its own copy of helpers, because the automounter outlives
    // this function's parameter.
    return VolumeAutomounter("nodev\ttmpfs\n\text4\n\tvfat\n\texfat\nnodev\tproc\n\tntfs3\n",
                             [helpers](const std::string& program) { return helpers.count(program) > 0; });
}
} // namespace

TEST(VolumeAutomounterTest, OnlyUnmountedFileSystemsTheMachineMountsAreMounted) {
    // Each case starts from the same unmounted ext4 partition and changes only what it is about,
    // so the first row shows that the untouched partition is mounted.
    struct Case {
        const char* what;
        std::function<void(LinuxBlockDevice&)> make;
        bool mounted;
    };
    const std::vector<Case> cases = {
        {"an ext4 partition", [](LinuxBlockDevice&) {}, true},
        {"a mounted partition", [](LinuxBlockDevice& p) { p.mounted = true; }, false},
        {"swap", [](LinuxBlockDevice& p) { p.fileSystem = "swap"; }, false},
        {"a RAID member", [](LinuxBlockDevice& p) { p.fileSystem = "linux_raid_member"; }, false},
        {"a RAID member udev names otherwise",
         [](LinuxBlockDevice& p) {
             // The file system stays a mountable one, so raidMember alone has to rule the
             // partition out.
             p.fileSystem = "ext4";
             p.raidMember = true;
         },
         false},
        {"a firmware RAID member", [](LinuxBlockDevice& p) { p.fileSystem = "isw_raid_member"; }, false},
        {"an LVM member", [](LinuxBlockDevice& p) { p.fileSystem = "LVM2_member"; }, false},
        {"a LUKS container", [](LinuxBlockDevice& p) { p.fileSystem = "crypto_LUKS"; }, false},
        {"a partition held by device-mapper", [](LinuxBlockDevice& p) { p.holders = {"dm-0"}; }, false},
        {"an EFI system partition",
         [](LinuxBlockDevice& p) {
             // The kernel list has vfat, so it is the partition type that keeps this one
             // unmounted.
             p.fileSystem = "vfat";
             p.partitionType = kEfiType;
         },
         false},
        {"a file system the kernel does not know", [](LinuxBlockDevice& p) { p.fileSystem = "hfsplus"; },
         false},
        {"a blank partition", [](LinuxBlockDevice& p) { p.fileSystem.clear(); }, false},
    };
    for (const Case& test : cases) {
        LinuxBlockDevice volume = partition("loop5", 1, "ext4", "Media");
        // Must come before machineWith, which gets a copy of the volume.
        test.make(volume);
        // A new automounter for each case, since loop5p1 would be remembered from the case before.
        auto decide = automounter();
        DiagnosticsCapture diagnostics;
        const auto volumes = decide.volumesToMount({"loop5"}, machineWith({disk("loop5"), volume}), {});
        EXPECT_EQ(volumes.size(), test.mounted ? 1u : 0u) << test.what;
    }
}

TEST(VolumeAutomounterTest, EachVolumeGetsTheMountTypeOfThisMachineAndItsLabel) {
    // The kernel list has exfat too, so the plain "exfat" expected below shows that the kernel's
    // driver goes before the helper.
    auto decide = automounter({"mount.exfat-fuse"});
    // No partition names loop6, so the disk itself is the volume.
    LinuxBlockDevice wholeDiskFileSystem = disk("loop6", "S2");
    wholeDiskFileSystem.fileSystem = "exfat";
    wholeDiskFileSystem.label = "Camera";
    const auto volumes =
        decide.volumesToMount({"loop5", "loop6"},
                              machineWith({disk("loop5"), partition("loop5", 1, "vfat", "A/B"),
                                           partition("loop5", 2, "ntfs", "Win"), wholeDiskFileSystem}),
                              {});
    // Stops the test here on a wrong count, as the lines below index the volumes.
    ASSERT_EQ(nodesOf(volumes), (std::vector<std::string>{"/dev/loop5p1", "/dev/loop5p2", "/dev/loop6"}));
    EXPECT_EQ(volumes[0].mountType, "vfat");
    EXPECT_EQ(volumes[0].label, "A/B");
    EXPECT_EQ(volumes[1].mountType, "ntfs3") << "the kernel's name for the file system";
    EXPECT_EQ(volumes[2].mountType, "exfat");
    EXPECT_EQ(volumes[2].label, "Camera");

    // Without a kernel driver a file system the FUSE helper serves is mounted through it.
    auto fuseOnly =
        VolumeAutomounter("\text4\n", [](const std::string& p) { return p == "mount.exfat-fuse"; });
    EXPECT_EQ(fuseOnly.mountType("exfat"), "exfat-fuse");
    // Neither the kernel list nor the one helper serves ntfs, so there is no mount type.
    EXPECT_EQ(fuseOnly.mountType("ntfs"), std::nullopt);
    EXPECT_EQ(fuseOnly.mountType("ext4"), "ext4");
}

TEST(VolumeAutomounterTest, AFileSystemTheMachineCannotMountIsSaidOnce) {
    auto decide = automounter();
    const LinuxDevices machine = machineWith({disk("loop5"), partition("loop5", 1, "hfsplus", "Old Mac")});
    DiagnosticsCapture diagnostics;
    // Both calls go to the same automounter and mount nothing, but only the first may add a
    // diagnostic line.
    EXPECT_TRUE(decide.volumesToMount({"loop5"}, machine, {}).empty());
    EXPECT_TRUE(decide.volumesToMount({"loop5"}, machine, {}).empty());
    ASSERT_EQ(diagnostics.lines().size(), 1u);
    EXPECT_NE(diagnostics.lines()[0].find("/dev/loop5p1"), std::string::npos) << diagnostics.lines()[0];
    EXPECT_NE(diagnostics.lines()[0].find("hfsplus"), std::string::npos) << diagnostics.lines()[0];
}

// Scan after scan: what the automounter mounts as disks come, stay, are unmounted, go and come back.
TEST(VolumeAutomounterTest, AVolumeIsMountedOnceForEachAppearanceOfItsDisk) {
    auto decide = automounter();
    LinuxBlockDevice media = partition("loop5", 1, "ext4", "Media");
    // Holds decide by reference, so its memory runs through all the scans, while each scan gets
    // its own copy of the devices as they are then.
    const auto scan = [&](std::set<std::string> disks, std::vector<LinuxBlockDevice> devices,
                          std::set<std::string> busy = {}) {
        return nodesOf(decide.volumesToMount(disks, machineWith(std::move(devices)), busy));
    };
    using Nodes = std::vector<std::string>;
    EXPECT_EQ(scan({"loop5"}, {disk("loop5"), media}), Nodes{"/dev/loop5p1"}) << "a disk at start-up";
    EXPECT_EQ(scan({"loop5"}, {disk("loop5"), media}), Nodes{}) << "the next scan, the mount still under way";
    media.mounted = true;
    EXPECT_EQ(scan({"loop5"}, {disk("loop5"), media}), Nodes{});
    media.mounted = false;
    EXPECT_EQ(scan({"loop5"}, {disk("loop5"), media}), Nodes{}) << "ejected: it stays unmounted";
    // This scan without the disk is what makes the automounter forget it; without it the next one
    // would give nothing, like the scan before.
    EXPECT_EQ(scan({}, {}), Nodes{}) << "the disk is taken out";
    EXPECT_EQ(scan({"loop5"}, {disk("loop5"), media}), Nodes{"/dev/loop5p1"}) << "and put back";
    // No empty scan comes between: only the serial changes, from S1 to OTHER, and that is enough
    // to count as a new appearance.
    EXPECT_EQ(scan({"loop5"}, {disk("loop5", "OTHER"), media}), Nodes{"/dev/loop5p1"})
        << "another disk under the same node between two scans";

    // A file system the first scan could not yet tell is decided on when it can.
    LinuxBlockDevice late = partition("loop7", 1, "");
    // A partition with no file system yet must not count as decided, or the next scan would pass
    // over it.
    EXPECT_EQ(scan({"loop7"}, {disk("loop7", "S4"), late}), Nodes{});
    late.fileSystem = "ext4";
    EXPECT_EQ(scan({"loop7"}, {disk("loop7", "S4"), late}), Nodes{"/dev/loop7p1"});
}

TEST(VolumeAutomounterTest, NothingIsMountedOnADiskAnEraseIsWorkingOn) {
    auto decide = automounter();
    const LinuxBlockDevice erased = partition("loop5", 1, "ext4", "Fresh");
    // Seen first while the erase runs, even where the disk is away for a moment: the erase mounts it.
    EXPECT_TRUE(decide.volumesToMount({"loop5"}, machineWith({disk("loop5"), erased}), {"/dev/loop5"}).empty());
    // Unlike an ordinary absence, this one must not make the automounter forget the disk, because
    // it is still listed as busy. Disks are given by name, busy ones by node.
    EXPECT_TRUE(decide.volumesToMount({}, machineWith({}), {"/dev/loop5"}).empty());
    EXPECT_TRUE(decide.volumesToMount({"loop5"}, machineWith({disk("loop5"), erased}), {}).empty())
        << "after the erase, its volume is not the automounter's";
    const auto other = decide.volumesToMount(
        {"loop6"}, machineWith({disk("loop6", "S2"), partition("loop6", 1, "ext4")}), {"/dev/loop5"});
    EXPECT_EQ(nodesOf(other), std::vector<std::string>{"/dev/loop6p1"}) << "other disks are not held up";
}

TEST(VolumeAutomounterTest, TheStartupDiskIsNeverMounted) {
    auto decide = automounter();
    LinuxDevices machine = machineWith({disk("loop4"), partition("loop4", 2, "ext4", "Data")});
    // The partition is unmounted ext4 and its disk is among those passed in, so only this entry
    // keeps it from being mounted.
    machine.startupDisks = {"loop4"};
    EXPECT_TRUE(decide.volumesToMount({"loop4"}, machine, {}).empty());
}
