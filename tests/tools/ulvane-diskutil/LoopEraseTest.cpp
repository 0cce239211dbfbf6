/*
 * Runs the built ulvane-diskutil program as a child process against loop disks and checks both
 * what it reports and what the disk holds afterwards. The fixture keeps a 48 MiB disk image and
 * the volumes root in one temporary directory, and its helper puts that root on the command line
 * before the program is started. The refusal tests first erase the disk to a named ext4 volume and
 * note its UUID, then run the command under test and compare UUID and mount point, so a refusal
 * that had already written or unmounted something would show. Error texts go through one shared
 * check that also fixes their form.
 */
#include "ChildProcess.h"
#include "LoopDisk.h"
#include "ScopedVariable.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
// Each test erases loop disks of its own under a volumes root of its own.
class LoopEraseTest : public ::testing::Test {
protected:
    // A skip or a fatal failure in SetUp keeps the test body from running, so no test starts on a
    // disk that is unusable or not its own.
    void SetUp() override {
        if (disk.unusable())
            GTEST_SKIP() << "real disks are not used: " << *disk.unusable();
        ASSERT_TRUE(disk.ours());
    }

    // Puts --volumes-root in front of the given arguments, so options such as --diskseq still come
    // before the command word. A test with a second disk passes it as "on", so that the ownership
    // check looks at the disk the command names.
    ChildProcessResult tool(std::vector<std::string> arguments, const LoopDisk* on = nullptr) {
        // Nothing is run against a device that is not the test's own.
        const LoopDisk& target = on ? *on : disk;
        // Not an ASSERT, because the fatal macros need a function returning void; the check is
        // repeated below to leave without starting the program.
        EXPECT_TRUE(target.ours());
        if (!target.ours())
            return {};
        arguments.insert(arguments.begin(), {"--volumes-root", volumes.string()});
        return runChildProcess(std::string(ULVANE_BIN_DIR) + "/ulvane-diskutil", arguments);
    }

    // A disk erased to one ext4 volume, the starting point of the refusals.
    void eraseFirst(const std::string& name) {
        const auto result = tool({"eraseDisk", "ext4", name, disk.node()});
        ASSERT_EQ(result.exitStatus, 0) << result.errorOutput;
    }

    // The order of these three members matters: the volumes root and the disk image are both built
    // from dir, so dir must be declared first. Members are destroyed in reverse, so the disk goes
    // before the directory that holds its image.
    TempDir dir;
    fs::path volumes = dir / "media";
    LoopDisk disk{dir / "disk.img", 48};
};

// Holds for a failing run: a nonzero exit status, the program's name at the very start and exactly
// one newline, so tool output that spilled onto a second line would fail here. The part may stand
// anywhere in that line.
void expectOneErrorLine(const ChildProcessResult& result, const std::string& part) {
    EXPECT_NE(result.exitStatus, 0);
    // With a start position of 0, rfind can match only at the beginning of the text.
    EXPECT_EQ(result.errorOutput.rfind("ulvane-diskutil: ", 0), 0u) << result.errorOutput;
    EXPECT_EQ(std::count(result.errorOutput.begin(), result.errorOutput.end(), '\n'), 1)
        << result.errorOutput;
    EXPECT_NE(result.errorOutput.find(part), std::string::npos) << part << "\n" << result.errorOutput;
}
} // namespace

TEST_F(LoopEraseTest, ErasesAWholeDiskToANamedMountedVolumeAndEjectsIt) {
    // The limit counts bytes, not characters: these are 14 characters, but each é takes two bytes
    // in UTF-8.
    const std::string name = "Sauvegarde été"; // 16 bytes, the most ext4 keeps
    const auto erased = tool({"--diskseq", disk.diskseq(), "eraseDisk", "ext4", name, disk.node()});
    ASSERT_EQ(erased.exitStatus, 0) << erased.errorOutput;
    const std::string partition = disk.partition(1);
    EXPECT_EQ(LoopDisk::probe(partition, "TYPE"), "ext4");
    EXPECT_EQ(LoopDisk::probe(partition, "LABEL"), name);
    EXPECT_EQ(LoopDisk::probe(disk.node(), "PTTYPE"), "gpt");
    EXPECT_EQ(LoopDisk::mountPointOf(partition), (volumes / name).string());

    const auto ejected = tool({"eject", disk.node()});
    ASSERT_EQ(ejected.exitStatus, 0) << ejected.errorOutput;
    EXPECT_NE(ejected.output.find("can now be removed"), std::string::npos) << ejected.output;
    EXPECT_EQ(LoopDisk::mountPointOf(partition), "");
    EXPECT_FALSE(fs::exists(volumes / name)) << "no empty folder is left to pass for the volume";
}

TEST_F(LoopEraseTest, ReformatsOnePartitionKeepingTheTable) {
    eraseFirst("Old Name");
    // This identifier is stored in the partition table's entry, not in the file system. It
    // therefore survives a format of the partition, while a newly written table would normally
    // bring another one.
    const std::string partitionId = LoopDisk::probe(disk.partition(1), "PART_ENTRY_UUID");
    const auto result = tool({"ext4", "create", disk.partition(1), "New Name"});
    ASSERT_EQ(result.exitStatus, 0) << result.errorOutput;
    EXPECT_EQ(LoopDisk::probe(disk.partition(1), "LABEL"), "New Name");
    EXPECT_EQ(LoopDisk::probe(disk.partition(1), "PART_ENTRY_UUID"), partitionId);
    EXPECT_EQ(LoopDisk::mountPointOf(disk.partition(1)), (volumes / "New Name").string());
    EXPECT_FALSE(fs::exists(volumes / "Old Name"));
}

TEST_F(LoopEraseTest, RefusesAndLeavesTheDiskAsItWas) {
    eraseFirst("Keep Me");
    const std::string mounted = (volumes / "Keep Me").string();
    const std::string uuid = LoopDisk::probe(disk.partition(1), "UUID");
    // Without this, two empty probe results would compare equal below and hide a wiped volume.
    ASSERT_FALSE(uuid.empty());
    // The link lies outside the volumes root, so its own path shows no connection to the disk; the
    // program has to resolve it to find that it leads into the volume.
    fs::create_directory_symlink(mounted, dir / "source link");

    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        const char* expected;
    };
    // Each case breaks one precondition and is otherwise a plausible command. "Seventeen bytes!!"
    // is one byte over the limit, and appending "0" to the sequence number, as in 57 to 570, gives
    // a number that is not this disk's.
    const std::vector<Case> cases{
        {"name over the label limit",
         {"eraseDisk", "ext4", "Seventeen bytes!!", disk.node()},
         "at most 16 bytes"},
        {"changed identity",
         {"--diskseq", disk.diskseq() + "0", "eraseDisk", "ext4", "X", disk.node()},
         "replaced or reattached"},
        {"model of another disk", {"--model", "Other", "eraseDisk", "ext4", "X", disk.node()}, "model"},
        {"source of the copy",
         {"--keep", mounted + "/photos", "eraseDisk", "ext4", "X", disk.node()},
         "must be kept"},
        {"source through a link",
         {"--keep", (dir / "source link").string(), "eraseDisk", "ext4", "X", disk.node()},
         "must be kept"},
        {"partition for the whole-disk form",
         {"eraseDisk", "ext4", "X", disk.partition(1)},
         "is a partition"},
        {"name with a slash", {"eraseDisk", "ext4", "a/b", disk.node()}, "\"/\""},
        {"unknown file system", {"eraseDisk", "HFS+", "X", disk.node()}, "unknown file system"},
    };
    // The cases share one disk, so UUID and mount point are compared after each of them; the trace
    // then names the case that changed something.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expectOneErrorLine(tool(c.arguments), c.expected);
        EXPECT_EQ(LoopDisk::probe(disk.partition(1), "UUID"), uuid);
        EXPECT_EQ(LoopDisk::mountPointOf(disk.partition(1)), mounted);
    }
}

TEST_F(LoopEraseTest, RefusesABusyVolumeAndABusyDisk) {
    eraseFirst("Busy");
    const std::string mounted = (volumes / "Busy").string();
    const std::string uuid = LoopDisk::probe(disk.partition(1), "UUID");
    {
        // A program working inside the volume keeps it from being unmounted.
        const int open = ::open((mounted + "/held").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(open, 0);
        // The open file makes the unmount fail with the volume still in place, and the message
        // must name the mount point rather than the disk.
        const auto refused = tool({"eraseDisk", "ext4", "X", disk.node()});
        expectOneErrorLine(refused, mounted + " is busy: ");
        // The dry run makes the same check and says the same.
        const auto dryRun = tool({"--dry-run", "eraseDisk", "ext4", "X", disk.node()});
        expectOneErrorLine(dryRun, mounted + " is busy: ");
        EXPECT_EQ(dryRun.errorOutput, refused.errorOutput);
        EXPECT_EQ(dryRun.output, "");
        ::close(open);
        // Checked after the file is closed: a lazy unmount would have taken the volume out of the
        // mount table even though the file was open.
        EXPECT_EQ(LoopDisk::mountPointOf(disk.partition(1)), mounted);
        EXPECT_EQ(LoopDisk::probe(disk.partition(1), "UUID"), uuid);
    }
    {
        // With its volume unmounted, a disk another program holds exclusively is still not written.
        ASSERT_EQ(umount(mounted.c_str()), 0);
        const int holder = ::open(disk.node().c_str(), O_RDONLY | O_EXCL | O_CLOEXEC);
        ASSERT_GE(holder, 0);
        expectOneErrorLine(tool({"eraseDisk", "ext4", "X", disk.node()}), "is busy");
        ::close(holder);
        EXPECT_EQ(LoopDisk::probe(disk.partition(1), "UUID"), uuid);
    }
}

TEST_F(LoopEraseTest, RefusesADiskTooSmallForTheFileSystemBeforeWritingAnything) {
    // A second disk is needed because 256 MiB must be enough for the ext4 volume made first, yet
    // too little for xfs.
    LoopDisk small{dir / "small.img", 256};
    ASSERT_TRUE(small.ours());
    const auto made = tool({"eraseDisk", "ext4", "Old", small.node()}, &small);
    ASSERT_EQ(made.exitStatus, 0) << made.errorOutput;
    const std::string uuid = LoopDisk::probe(small.partition(1), "UUID");
    // The dry run goes first, and both runs must give the same message, so the size check has to
    // come before the point where the two part ways.
    for (const bool dryRun : {true, false}) {
        std::vector<std::string> arguments{"eraseDisk", "xfs", "X", small.node()};
        if (dryRun)
            arguments.insert(arguments.begin(), "--dry-run");
        SCOPED_TRACE(dryRun ? "dry run" : "real run");
        // The whole-disk form counts the table as well: 300 + 2 = 302 MiB are needed and 256 are
        // there.
        expectOneErrorLine(tool(arguments, &small),
                           small.node() +
                               " is too small for xfs: at least 302 MiB (300 MiB for the file system, "
                               "2 MiB for the partition table); it has 256 MiB. Nothing was changed.");
        EXPECT_EQ(LoopDisk::probe(small.partition(1), "UUID"), uuid);
        EXPECT_EQ(LoopDisk::mountPointOf(small.partition(1)), (volumes / "Old").string());
    }
    // The partition form needs no room for a table, so the minimum is the bare 300 MiB, compared
    // with the 256 - 2 = 254 MiB of the partition.
    expectOneErrorLine(tool({"xfs", "create", small.partition(1), "X"}, &small),
                       small.partition(1) + " is too small for xfs: at least 300 MiB; it has 254 MiB.");
    EXPECT_EQ(LoopDisk::probe(small.partition(1), "UUID"), uuid);
}

TEST_F(LoopEraseTest, AFileSystemThatCannotBeMadeAfterTheWipeSaysTheDiskHoldsNoVolume) {
    eraseFirst("Old");
    // An mkfs that fails, first in PATH, stands for one that refuses the disk.
    const fs::path tools = dir / "tools";
    fs::create_directory(tools);
    writeFile(tools / "mkfs.ext4", "#!/bin/sh\necho 'mkfs.ext4: no room' >&2\nexit 1\n");
    fs::permissions(tools / "mkfs.ext4", fs::perms::owner_all);
    // The old PATH stays behind the new folder, so only mkfs.ext4 is replaced and the other tools
    // are still found.
    const std::string path = tools.string() + ":" + std::getenv("PATH");
    ScopedVariable searched("PATH", path.c_str());
    expectOneErrorLine(tool({"eraseDisk", "ext4", "New", disk.node()}),
                       disk.node() +
                           " was wiped but could not be formatted; it now holds no volume. \"mkfs.ext4 "
                           "-q -F -L New " +
                           disk.partition(1) + "\" failed: mkfs.ext4: no room");
    // The failure comes between two steps: the new table is already on the disk, but the partition
    // in it shows neither a new file system nor the old ext4 one.
    EXPECT_EQ(LoopDisk::probe(disk.node(), "PTTYPE"), "gpt");
    EXPECT_EQ(LoopDisk::probe(disk.partition(1), "TYPE"), "");
    EXPECT_EQ(LoopDisk::mountPointOf(disk.partition(1)), "");
}

TEST_F(LoopEraseTest, DryRunNamesTheDiskItsVolumesAndTheCommandsAndWritesNothing) {
    eraseFirst("Dry");
    const std::string uuid = LoopDisk::probe(disk.partition(1), "UUID");
    const auto result = tool({"--dry-run", "eraseDisk", "ext4", "Other Name", disk.node()});
    ASSERT_EQ(result.exitStatus, 0) << result.errorOutput;
    // The name with a space must be quoted in the printed command, so that the line could be
    // pasted into a shell as it is.
    for (const std::string& part : {"disk " + disk.node(), "volume " + disk.partition(1) + " mounted at",
                                    std::string("would run: umount"), std::string("would run: sfdisk"),
                                    "would run: mkfs.ext4 -q -F -L 'Other Name' " + disk.partition(1)})
        EXPECT_NE(result.output.find(part), std::string::npos) << part << "\n" << result.output;
    EXPECT_EQ(LoopDisk::probe(disk.partition(1), "UUID"), uuid);
    EXPECT_EQ(LoopDisk::mountPointOf(disk.partition(1)), (volumes / "Dry").string());
}

TEST_F(LoopEraseTest, TwoErasesOfOneDiskNeverInterleave) {
    eraseFirst("Before");
    const std::string uuid = LoopDisk::probe(disk.partition(1), "UUID");
    {
        // Another program partitioning the disk holds the lock udev's tools honour.
        ASSERT_TRUE(disk.ours());
        // Opened without O_EXCL, so the refusal can come only from the flock and not from the busy
        // check. LOCK_NB makes the test fail at once instead of waiting if the lock is already
        // taken.
        const int holder = ::open(disk.node().c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(holder, 0);
        ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
        expectOneErrorLine(
            tool({"eraseDisk", "ext4", "Other", disk.node()}),
            disk.node() + " is being erased or partitioned by another program. The disk was not erased.");
        ::close(holder);
        EXPECT_EQ(LoopDisk::probe(disk.partition(1), "UUID"), uuid);
        EXPECT_EQ(LoopDisk::mountPointOf(disk.partition(1)), (volumes / "Before").string());
    }
    // Started together, the erases either run one after the other or the later is refused untouched.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // Names differ by round, so a label left from an earlier round, such as One0 in round 1,
        // cannot pass for a success of this one.
        const std::string names[2] = {"One" + std::to_string(round), "Two" + std::to_string(round)};
        ChildProcessResult results[2];
        // Each thread writes its own element of results, and they are read only after the join.
        std::thread other([&] { results[1] = tool({"eraseDisk", "ext4", names[1], disk.node()}); });
        results[0] = tool({"eraseDisk", "ext4", names[0], disk.node()});
        other.join();
        std::vector<std::string> erased;
        for (int i = 0; i < 2; ++i) {
            if (results[i].exitStatus == 0)
                erased.push_back(names[i]);
            else
                EXPECT_NE(results[i].errorOutput.find("is being erased or partitioned by another program"),
                          std::string::npos)
                    << results[i].errorOutput;
        }
        // One refusal is fine, two are not: the locks must not make both runs give up.
        ASSERT_FALSE(erased.empty());
        const std::string label = LoopDisk::probe(disk.partition(1), "LABEL");
        // If both runs succeeded, either may have been the later one, so the label only has to
        // belong to a run that reported success.
        EXPECT_NE(std::find(erased.begin(), erased.end(), label), erased.end()) << label;
        EXPECT_EQ(LoopDisk::mountPointOf(disk.partition(1)), (volumes / label).string());
        // The folder of the other name must be gone whether its run was refused or its volume was
        // erased again by the second run.
        for (const auto& name : names)
            EXPECT_TRUE(name == label || !fs::exists(volumes / name)) << name;
    }
}
