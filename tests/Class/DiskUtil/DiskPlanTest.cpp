#include "DiskUtil/DiskPlan.h"

#include <gtest/gtest.h>

namespace {
// The partition's device number, 259:0, is unrelated to the disk's 7:3, so it cannot be worked out
// from the disk's number.
BlockDisk loopDisk() {
    BlockDisk disk;
    disk.name = "loop3";
    disk.node = "/dev/loop3";
    disk.device = {7, 3};
    disk.partitions = {{"/dev/loop3p1", {259, 0}, {}}};
    return disk;
}

std::vector<std::string> described(const DiskPlan& plan) {
    std::vector<std::string> lines;
    for (const auto& step : plan.steps)
        lines.push_back(step.describe());
    return lines;
}

// EXPECT_TRUE lets the test go on after a failure, so a default request is returned instead of
// reading an empty optional.
DiskToolRequest parsed(const std::vector<std::string>& arguments) {
    const auto result = DiskToolRequest::parse(arguments);
    EXPECT_TRUE(result.request) << result.problem;
    return result.request.value_or(DiskToolRequest{});
}

// The volume lies directly under /media/ann, so whether its folder is removed depends on the
// volumes root in the context.
const std::vector<MountEntry> kMounted{{{259, 0}, "/dev/loop3p1", "/media/ann/Old", "ext4"}};
} // namespace

TEST(DiskPlanTest, ReadsTheThreeFormsAndTheOptions) {
    const auto erase = parsed({"--model", "M", "--keep", "/src", "--keep", "/b", "--dry-run", "eraseDisk",
                               "ext4", "My Disk", "/dev/sdb"});
    EXPECT_EQ(erase.form, DiskToolRequest::Form::eraseDisk);
    EXPECT_EQ(erase.name, "My Disk");
    EXPECT_EQ(erase.device, "/dev/sdb");
    EXPECT_EQ(erase.identity.model, "M");
    EXPECT_EQ(erase.keep, (std::vector<std::string>{"/src", "/b"}));
    EXPECT_TRUE(erase.dryRun);
    const auto create = parsed({"--diskseq", "9", "exfat", "create", "/dev/sdb1", "Name"});
    EXPECT_EQ(create.form, DiskToolRequest::Form::create);
    EXPECT_EQ(create.device, "/dev/sdb1");
    EXPECT_EQ(create.name, "Name");
    EXPECT_EQ(create.identity.diskseq, "9");
    EXPECT_EQ(parsed({"eject", "/dev/sdb"}).form, DiskToolRequest::Form::eject);
    for (const auto& bad : std::vector<std::vector<std::string>>{
             {}, {"--model"}, {"--force", "eject", "/dev/sdb"}, {"eject"}, {"eraseDisk", "ext4", "/dev/sdb"}})
        EXPECT_FALSE(DiskToolRequest::parse(bad).request) << bad.size();
    // A root the new volume's folder would be made under wherever the tool runs.
    for (const char* root : {"", "media", "./media"}) {
        const auto relative = DiskToolRequest::parse({"--volumes-root", root, "eject", "/dev/loop3"});
        EXPECT_FALSE(relative.request) << root;
        EXPECT_EQ(relative.problem, "--volumes-root needs an absolute folder") << root;
    }
    EXPECT_EQ(parsed({"--volumes-root", "/media/ann", "eject", "/dev/loop3"}).volumesRoot, "/media/ann");
}

TEST(DiskPlanTest, ErasingADiskUnmountsClaimsPartitionsFormatsAndMounts) {
    const auto request = parsed({"eraseDisk", "ext4", "Backup 1", "/dev/loop3"});
    DiskPlan::Context context{"/media/ann", "ext4", 1000, 1000, false};
    const auto plan = DiskPlan::make(request, FileSystemChoice::find("ext4"), loopDisk(), kMounted, context);
    EXPECT_EQ(plan.mountPoint, "/media/ann/Backup 1");
    EXPECT_EQ(plan.partition, "/dev/loop3p1");
    EXPECT_EQ(described(plan),
              (std::vector<std::string>{
                  "flock --exclusive /dev/loop3",
                  "umount /media/ann/Old",
                  "rmdir /media/ann/Old",
                  "open /dev/loop3 exclusively (O_EXCL)",
                  "sfdisk --quiet --lock=no --wipe always --wipe-partitions always /dev/loop3 <<< "
                  "'label: gpt;type=0FC63DAF-8483-4772-8E79-3D69D8477DE4;'",
                  "partx -u /dev/loop3",
                  "wait for /dev/loop3p1",
                  "wipefs --all --quiet --lock=no /dev/loop3p1",
                  "mkfs.ext4 -q -F -L 'Backup 1' /dev/loop3p1",
                  "mkdir -p '/media/ann/Backup 1'",
                  "mount -t ext4 /dev/loop3p1 '/media/ann/Backup 1'",
                  "chown 1000:1000 '/media/ann/Backup 1'",
                  "flock --unlock /dev/loop3",
              }));
    // The name reaches mkfs as one argument, whatever it holds.
    EXPECT_EQ(plan.steps[8].command[4], "Backup 1");
}

TEST(DiskPlanTest, AFailedStepSaysWhatTheDiskNowHolds) {
    const auto request = parsed({"eraseDisk", "xfs", "Slot C", "/dev/loop3"});
    DiskPlan::Context context{"/media/ann", "xfs", 1000, 1000, false};
    const FileSystemChoice& xfs = *FileSystemChoice::find("xfs");
    const auto plan = DiskPlan::make(request, &xfs, loopDisk(), kMounted, context);
    using Stage = DiskStep::Stage;
    std::vector<Stage> stages;
    for (const auto& step : plan.steps)
        stages.push_back(step.stage);
    // lock, umount, rmdir, claim | sfdisk | partx, wait, wipefs, mkfs | mkdir, mount, chown, unlock
    EXPECT_EQ(stages, (std::vector<Stage>{Stage::untouched, Stage::untouched, Stage::untouched,
                                          Stage::untouched, Stage::writingTable, Stage::wiped, Stage::wiped,
                                          Stage::wiped, Stage::wiped, Stage::formatted, Stage::formatted,
                                          Stage::formatted, Stage::formatted}));
    const std::string problem = "\"mkfs.xfs\" failed: Filesystem must be larger than 300MB.";
    EXPECT_EQ(DiskPlan::eraseFailure(Stage::untouched, "/dev/loop3", "/dev/loop3 is busy.", xfs, "X"),
              "/dev/loop3 is busy. The disk was not erased.");
    EXPECT_EQ(DiskPlan::eraseFailure(Stage::wiped, "/dev/loop3", problem, xfs, "X"),
              "/dev/loop3 was wiped but could not be formatted; it now holds no volume. " + problem);
    EXPECT_NE(DiskPlan::eraseFailure(Stage::writingTable, "/dev/loop3", "sfdisk failed.", xfs, "X")
                  .find("may have been partly wiped"),
              std::string::npos);
    EXPECT_NE(DiskPlan::eraseFailure(Stage::formatted, "/dev/loop3", "mount failed.", xfs, "X")
                  .find("now holds the xfs volume \"X\", but the erase did not finish: mount failed."),
              std::string::npos);
}

TEST(DiskPlanTest, ReformattingAPartitionKeepsTheTableAndMountsOwnerlessFileSystemsForTheCaller) {
    const auto request = parsed({"exfat", "create", "/dev/loop3p1", "Shared"});
    DiskPlan::Context context{"/media/ann", "exfat", 1000, 100, true};
    const auto plan = DiskPlan::make(request, FileSystemChoice::find("exfat"), loopDisk(), {}, context);
    EXPECT_EQ(described(plan), (std::vector<std::string>{
                                   "flock --exclusive /dev/loop3",
                                   "open /dev/loop3 exclusively (O_EXCL)",
                                   "wipefs --all --quiet --lock=no /dev/loop3p1",
                                   "mkfs.exfat -L Shared /dev/loop3p1",
                                   "mkdir -p /media/ann/Shared",
                                   "mount -t exfat -o uid=1000,gid=100 /dev/loop3p1 /media/ann/Shared",
                                   "flock --unlock /dev/loop3",
                                   "udevadm settle --timeout=30",
                               }));
}

TEST(DiskPlanTest, EjectUnmountsAndPowersOffOnlyWhereTheDriveAllows) {
    const auto request = parsed({"eject", "/dev/loop3"});
    // A volume mounted elsewhere than the volumes root keeps its folder.
    DiskPlan::Context elsewhere;
    // /media/ann/Old is outside this root, so no rmdir follows the umount. The disk has no
    // powerOffFile either, which leaves a single step.
    elsewhere.volumesRoot = "/media/bob";
    const auto plan = DiskPlan::make(request, nullptr, loopDisk(), kMounted, elsewhere);
    EXPECT_EQ(described(plan), (std::vector<std::string>{"umount /media/ann/Old"}));
    BlockDisk usb = loopDisk();
    usb.powerOffFile = "/sys/devices/usb1/1-1/host0/target0:0:0/0:0:0:0/delete";
    // Only the last step is compared: the power-off has to come after everything else.
    EXPECT_EQ(described(DiskPlan::make(request, nullptr, usb, {}, {})).back(),
              "echo 1 > /sys/devices/usb1/1-1/host0/target0:0:0/0:0:0:0/delete");
}

TEST(DiskPlanTest, PartitionNodesFollowTheKernelsNaming) {
    // A disk name that ends in a digit gets a "p" before the partition number; without it,
    // partition 1 of nvme0n1 would read nvme0n11.
    BlockDisk disk;
    disk.node = "/dev/sdb";
    EXPECT_EQ(disk.partitionNode(1), "/dev/sdb1");
    disk.node = "/dev/nvme0n1";
    EXPECT_EQ(disk.partitionNode(1), "/dev/nvme0n1p1");
}
