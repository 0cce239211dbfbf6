#include "DiskUtil/DiskSafety.h"

#include <gtest/gtest.h>

namespace {
// A two-partition USB disk, sdb (8:16), and the machine's own disk, vda (254:0).
BlockDisk usbDisk() {
    // The device numbers 8:17 and 8:18 tie the partitions to lines of the mount table below.
    BlockDisk disk;
    disk.name = "sdb";
    disk.node = "/dev/sdb";
    disk.device = {8, 16};
    disk.partitions = {{"/dev/sdb1", {8, 17}, {}}, {"/dev/sdb2", {8, 18}, {}}};
    disk.model = "My Passport 25E2";
    disk.serial = "575833314141";
    disk.diskseq = "7";
    return disk;
}

// The doubled backslash puts a literal \040 into the text, the kernel's escape for a blank. Only
// the third line has an optional field, shared:9, before the lone dash, so the file system type
// cannot be found by counting fields from the left.
const char* const kMountInfo =
    "22 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
    "23 22 0:21 / /proc rw - proc proc rw\n"
    "40 22 8:17 / /media/ann/Backup\\040Disk rw,nosuid shared:9 - ext4 /dev/sdb1 rw\n"
    "41 40 8:18 / /media/ann/Backup\\040Disk/inner rw - vfat /dev/sdb2 rw\n";

// Swap devices stay empty unless a test adds them.
SystemState stateWith(const std::string& mountInfo) {
    SystemState state;
    state.mounts = DiskSafety::parseMountInfo(mountInfo);
    return state;
}
} // namespace

TEST(DiskSafetyTest, ReadsMountInfoWithEscapedPathsAndOptionalFields) {
    // The line that cannot be read is dropped without losing the four before it.
    const auto mounts = DiskSafety::parseMountInfo(std::string(kMountInfo) + "garbage line\n");
    ASSERT_EQ(mounts.size(), 4u);
    EXPECT_EQ(mounts[2].mountPoint, "/media/ann/Backup Disk");
    EXPECT_EQ(mounts[2].source, "/dev/sdb1");
    EXPECT_EQ(mounts[2].fsType, "ext4");
    EXPECT_EQ(mounts[2].device, (DeviceNumber{8, 17}));
}

TEST(DiskSafetyTest, ReadsSwapFileNames) {
    // The header line gives no entry, and names end at a blank or a tab while an escaped blank
    // stays part of the name.
    EXPECT_EQ(DiskSafety::parseSwaps("Filename\tType\tSize\tUsed\tPriority\n"
                                     "/dev/sdb2  partition\t1048572\t0\t-2\n"
                                     "/swap\\040file  file\t1048572\t0\t-3\n"),
              (std::vector<std::string>{"/dev/sdb2", "/swap file"}));
}

TEST(DiskSafetyTest, UnmountsTheDisksVolumesDeepestFirstAndNothingElse) {
    // The inner volume is mounted inside the outer one, which could not be unmounted first because
    // it would be busy. The root volume and /proc belong to other devices and stay out.
    const auto mounts = DiskSafety::mountsOf(usbDisk(), stateWith(kMountInfo).mounts);
    ASSERT_EQ(mounts.size(), 2u);
    EXPECT_EQ(mounts[0].mountPoint, "/media/ann/Backup Disk/inner");
    EXPECT_EQ(mounts[1].mountPoint, "/media/ann/Backup Disk");
}

TEST(DiskSafetyTest, AcceptsADiskHoldingOnlyItsOwnVolumes) {
    // The kept folder lies on the root volume, which is on vda, so erasing sdb does not touch it.
    EXPECT_EQ(DiskSafety::refusal(usbDisk(), stateWith(kMountInfo), {"/home/ann/Pictures"}), std::nullopt);
}

TEST(DiskSafetyTest, RefusesDisksTheMachineOrTheCopyNeeds) {
    // expected is a part of the message, so a case passes only when the disk is refused for the
    // right reason.
    struct Case {
        const char* what;
        std::string mountInfo;
        std::vector<std::string> keep;
        std::vector<DeviceNumber> swaps;
        const char* expected;
    };
    // Puts the startup volume on vda, so in the cases built on it the refusal has to come from the
    // added mount or swap.
    const std::string base = "22 1 254:0 / / rw - ext4 /dev/vda rw\n";
    const std::vector<Case> cases{
        {"startup volume", "22 1 8:17 / / rw - ext4 /dev/sdb1 rw\n", {}, {}, "startup volume \"/\""},
        // btrfs and overlay roots give a device number of no disk; the source names it.
        {"startup by source", "22 1 0:31 / / rw - btrfs /dev/sdb2 rw\n", {}, {}, "startup volume"},
        {"system folder", base + "30 22 8:17 / /boot/efi rw - vfat /dev/sdb1 rw\n", {}, {}, "running system"},
        {"home", base + "30 22 8:18 / /home rw - ext4 /dev/sdb2 rw\n", {}, {}, "running system"},
        {"source volume",
         base + "30 22 8:17 / /media/ann/Photos rw - ext4 /dev/sdb1 rw\n",
         {"/media/ann/Photos"},
         {},
         "must be kept"},
        {"folder on the source",
         base + "30 22 8:17 / /media/ann/Photos rw - ext4 /dev/sdb1 rw\n",
         {"/media/ann/Photos/2024"},
         {},
         "must be kept"},
        {"swap partition", base, {}, {{8, 18}}, "swap"},
    };
    for (const auto& c : cases) {
        SystemState state = stateWith(c.mountInfo);
        // Swaps are given as device numbers here, unlike the names that parseSwaps returns: {8,
        // 18} is /dev/sdb2.
        state.swapDevices = c.swaps;
        const auto refusal = DiskSafety::refusal(usbDisk(), state, c.keep);
        ASSERT_TRUE(refusal) << c.what;
        EXPECT_NE(refusal->find(c.expected), std::string::npos) << c.what << ": " << *refusal;
    }
}

TEST(DiskSafetyTest, KeepsOnlyMattersForTheDiskThatHoldsIt) {
    // The source lives on the machine's own disk; the USB disk may go.
    EXPECT_EQ(DiskSafety::refusal(usbDisk(), stateWith(kMountInfo), {"/home/ann"}), std::nullopt);
    // A folder on the USB disk's inner volume is kept even though the outer one is a prefix too.
    EXPECT_TRUE(DiskSafety::refusal(usbDisk(), stateWith(kMountInfo), {"/media/ann/Backup Disk/inner/x"}));
}

TEST(DiskSafetyTest, RefusesPartitionsWithHolders) {
    BlockDisk disk = usbDisk();
    disk.partitions[1].holders = {"dm-0"};
    // State and kept paths are empty, so the holder is the only possible reason.
    const auto refusal = DiskSafety::refusal(disk, {}, {});
    ASSERT_TRUE(refusal);
    EXPECT_NE(refusal->find("/dev/sdb2 is in use by dm-0"), std::string::npos);
    // Starts again from a fresh disk to clear the partition's holder; now the disk as a whole is
    // the one held.
    disk = usbDisk();
    disk.holders = {"md127"};
    EXPECT_TRUE(DiskSafety::refusal(disk, {}, {}));
}

TEST(DiskSafetyTest, RefusesAVolumeAProcessHasFilesOpenOn) {
    struct Case {
        const char* what;
        ProcessUse use;
        const char* expected; // empty: no refusal
    };
    const Case cases[] = {
        {"open file on the inner volume",
         {812, "vlc", 41, ""},
         "/media/ann/Backup Disk/inner is busy: vlc (process 812)"},
        {"working folder",
         {90, "bash", std::nullopt, "/media/ann/Backup Disk/photos"},
         "/media/ann/Backup Disk is busy: bash"},
        {"open file elsewhere", {90, "bash", 22, ""}, ""},
        {"working folder elsewhere", {90, "bash", std::nullopt, "/media/ann/Backup Diskette"}, ""},
    };
    for (const auto& c : cases) {
        SystemState state = stateWith(kMountInfo);
        state.processUses = {c.use};
        const auto refusal = DiskSafety::refusal(usbDisk(), state, {});
        EXPECT_EQ(refusal.has_value(), *c.expected != 0) << c.what;
        if (refusal) {
            EXPECT_EQ(refusal->rfind(c.expected, 0), 0u) << c.what << ": " << *refusal;
        }
    }
}

TEST(DiskSafetyTest, IdentityMustMatchWhereGiven) {
    const BlockDisk disk = usbDisk();
    // Fields that are not given are not compared, so an empty identity fits any disk.
    EXPECT_EQ(DiskSafety::identityProblem(disk, {}), std::nullopt);
    // The kernel pads models with blanks; udev writes underscores for them.
    EXPECT_EQ(DiskSafety::identityProblem(disk, {"My_Passport_25E2 ", "575833314141", "7"}), std::nullopt);
    // Each case gives one wrong field and leaves the others open. The sequence number 8 against
    // the disk's 7 means another attachment, even if model and serial were the same.
    const std::vector<std::pair<DiskIdentity, const char*>> wrong{
        {{"Other Model", std::nullopt, std::nullopt}, "model"},
        {{std::nullopt, "123", std::nullopt}, "serial"},
        {{std::nullopt, std::nullopt, "8"}, "replaced or reattached"},
    };
    for (const auto& [identity, expected] : wrong) {
        const auto problem = DiskSafety::identityProblem(disk, identity);
        ASSERT_TRUE(problem) << expected;
        EXPECT_NE(problem->find(expected), std::string::npos) << *problem;
    }
    // A serial that was asked for but cannot be read from the disk counts as a mismatch, since
    // nothing confirms the disk.
    BlockDisk unknown = disk;
    unknown.serial.reset();
    EXPECT_TRUE(DiskSafety::identityProblem(unknown, {std::nullopt, "575833314141", std::nullopt}));
}
