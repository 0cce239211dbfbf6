#include "DiskUtil/DiskUtil.h"

#include "SpawnCommandRunner.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {
// Model and serial stay unset, so no --model or --serial appears in the arguments unless a test
// adds them.
DiskUtilInfo disk(const std::string& path, const std::string& volume) {
    DiskUtilInfo info;
    info.setDiskPath(path);
    info.setDiskVolume(volume);
    return info;
}

// A disk utility that records each call, mounts erased volumes as folders, and fails for /dev/bad.
class DiskUtilTest : public ::testing::Test {
protected:
    // The paths are set before the script is written because its text contains them. Tests create
    // their DiskUtil afterwards, from the finished settings.
    DiskUtilTest() {
        settings.volumesRoot = (dir / "Volumes").string();
        std::filesystem::create_directories(settings.volumesRoot);
        settings.diskUtilityCommand = (dir / "diskutil").string();
        settings.diskUtilityArguments = {"--world", dir.path().string()};
        // "shift 2" drops "--world DIR", so the record starts at the verb. After it the volume
        // name is $4 in "apfs create NODE NAME" and $3 in "eraseDisk FORMAT NAME NODE". The call
        // is recorded before the test for "bad", so failing calls are in the record too.
        writeFile(dir / "diskutil", "#!/bin/sh\n"
                                    "shift 2\n"
                                    "for a in \"$@\"; do printf '[%s]' \"$a\"; done >> \"" +
                                        (dir / "calls").string() + "\"; echo >> \"" +
                                        (dir / "calls").string() +
                                        "\"\n"
                                        "case \"$*\" in *bad*) echo 'Disk is busy' >&2; exit 1;; esac\n"
                                        "case \"$1\" in apfs) mkdir -p \"" +
                                        settings.volumesRoot + "/$4\";; eraseDisk) mkdir -p \"" +
                                        settings.volumesRoot + "/$3\";; esac\n");
        // The script must be executable, as the runner starts it directly.
        std::filesystem::permissions(dir / "diskutil", std::filesystem::perms::owner_all);
        // Both observers add to one list, which lets a test check that the finish event comes
        // after the last message.
        center.addObserver(
            [this](const Notification& n) { events.push_back(*n.value<std::string>("DiskMsgInfo")); },
            "DiskMessage");
        center.addObserver([this](const Notification&) { events.push_back("EraseDiskFinish"); },
                           "EraseDiskFinish");
    }

    std::string calls() const { return readFile(dir / "calls"); }

    // dir comes first and is therefore destroyed last, after the members that use paths inside it.
    TempDir dir;
    MachineSettings settings;
    EventCenter center;
    SpawnCommandRunner runner;
    std::vector<std::string> events;
};
} // namespace

TEST(DiskUtilArgumentsTest, EachFormGivesItsArgumentOrder) {
    using Tool = MachineSettings::DiskTool;
    const auto backup = disk("/dev/disk4s2", "Backup 1");
    EXPECT_EQ(DiskUtil::eraseArguments(Tool::diskutil, backup, "APFS"),
              (std::vector<std::string>{"apfs", "create", "/dev/disk4s2", "Backup 1"}));
    for (const char* format : {"HFS+", "JHFS+", "", "ext4"})
        EXPECT_EQ(DiskUtil::eraseArguments(Tool::diskutil, backup, format),
                  (std::vector<std::string>{"eraseDisk", "JHFS+", "Backup 1", "/dev/disk4s2"}))
            << format;
    auto identified = disk("/dev/sdb", "Backup 1");
    identified.setDiskModule("My Passport");
    identified.setDiskSN("5758");
    EXPECT_EQ(DiskUtil::eraseArguments(Tool::ulvaneDiskutil, identified, "exFAT", {"/media/ann/Photos"}),
              (std::vector<std::string>{"--model", "My Passport", "--serial", "5758", "--keep",
                                        "/media/ann/Photos", "eraseDisk", "exfat", "Backup 1", "/dev/sdb"}));
    EXPECT_EQ(DiskUtil::eraseArguments(Tool::ulvaneDiskutil, backup, "ext4"),
              (std::vector<std::string>{"eraseDisk", "ext4", "Backup 1", "/dev/disk4s2"}));
    // The machine's tool decides the form, not the name: ulvane-diskutil has no APFS and says so itself.
    EXPECT_EQ(DiskUtil::eraseArguments(Tool::ulvaneDiskutil, backup, "APFS"),
              (std::vector<std::string>{"eraseDisk", "APFS", "Backup 1", "/dev/disk4s2"}));
    EXPECT_EQ(DiskUtil::ejectArguments(disk("/dev/disk5", "Photos")),
              (std::vector<std::string>{"eject", "/dev/disk5"}));
}

TEST(DiskUtilArgumentsTest, VolumeNamesThatWouldChangeThePathAreRefused) {
    // Control characters are refused along with path parts. The length limit lies between this
    // 256-byte name and the 255-byte one accepted below.
    for (const std::string& name :
         std::vector<std::string>{"", ".", "..", "a/b", "../x", std::string("tab\there"), std::string("nl\n"),
                                  std::string(256, 'x')})
        EXPECT_TRUE(DiskUtil::volumeNameProblem(name).has_value()) << name;
    for (const std::string& name :
         std::vector<std::string>{"Backup 1", "Untitled", "Fotos é", std::string(255, 'x')})
        EXPECT_FALSE(DiskUtil::volumeNameProblem(name).has_value()) << name;
}

TEST_F(DiskUtilTest, EraseAnnouncesAndRunsEachCommandInOrderThenFinishes) {
    DiskUtil tool(center, runner, settings);
    tool.setDiskFormat("APFS");
    tool.setDiskArray(
        {disk("/dev/disk4s2", "Backup 1"), disk("/dev/disk5s2", "Alpha"), disk("/dev/disk6s2", "Beta")});
    // The results are read straight after this call, so the test relies on the work being complete
    // when it returns.
    tool.startEraseDiskThread();

    const auto root = settings.volumesRoot;
    EXPECT_EQ(events, (std::vector<std::string>{"Erasing /dev/disk4s2 & Mount to " + root + "/Backup 1",
                                                "Erasing /dev/disk5s2 & Mount to " + root + "/Alpha",
                                                "Erasing /dev/disk6s2 & Mount to " + root + "/Beta",
                                                "EraseDiskFinish"}));
    EXPECT_EQ(calls(), "[apfs][create][/dev/disk4s2][Backup 1]\n[apfs][create][/dev/disk5s2][Alpha]\n"
                       "[apfs][create][/dev/disk6s2][Beta]\n");
    EXPECT_TRUE(tool.failures().empty());
    // The list is empty after the run, so a second start would not erase the same disks again.
    EXPECT_TRUE(tool.diskArray().empty());
}

TEST_F(DiskUtilTest, EmptyEraseStillFinishes) {
    DiskUtil tool(center, runner, settings);
    // Whoever waits for the finish event gets it even when there is nothing to erase.
    tool.startEraseDisks();
    EXPECT_EQ(events, std::vector<std::string>{"EraseDiskFinish"});
    EXPECT_TRUE(runner.calls().empty());
}

TEST_F(DiskUtilTest, FailedEraseStopsTheJobAndKeepsTheUtilitysMessage) {
    DiskUtil tool(center, runner, settings);
    tool.setDiskFormat("HFS+");
    // The script exits with 1 for a path containing "bad". That disk comes first, so a call for
    // /dev/disk6 would show that the run had not stopped.
    tool.setDiskArray({disk("/dev/bad", "Alpha"), disk("/dev/disk6", "Beta")});
    EXPECT_FALSE(tool.EraseDisks());

    ASSERT_EQ(tool.failures().size(), 1u);
    EXPECT_EQ(tool.failures()[0].disk.diskPath(), "/dev/bad");
    // The script's echo ends in a newline, which the stored message no longer has.
    EXPECT_EQ(tool.failures()[0].message, "Disk is busy");
    EXPECT_EQ(runner.calls().size(), 1u) << "no disk after the failed one is touched";
}

TEST_F(DiskUtilTest, EraseWhoseVolumeDoesNotAppearIsAFailure) {
    // This script reports success but creates no folder. The exit code alone is not enough: the
    // volume must also appear under the volumes root.
    writeFile(dir / "diskutil", "#!/bin/sh\nexit 0\n");
    DiskUtil tool(center, runner, settings);
    tool.setDiskFormat("APFS");
    tool.setDiskArray({disk("/dev/disk4s2", "Alpha")});
    EXPECT_FALSE(tool.EraseDisks());
    ASSERT_EQ(tool.failures().size(), 1u);
    EXPECT_NE(tool.failures()[0].message.find("Alpha"), std::string::npos);
}

TEST_F(DiskUtilTest, RefusedNameRunsNoCommand) {
    DiskUtil tool(center, runner, settings);
    tool.setDiskFormat("APFS");
    // As a folder name this would lead out of the volumes root. It is refused before the message
    // is sent, so there is neither an event nor a command.
    tool.setDiskArray({disk("/dev/disk4s2", "../../etc")});
    EXPECT_FALSE(tool.EraseDisks());
    EXPECT_TRUE(runner.calls().empty());
    EXPECT_TRUE(events.empty());
}

TEST_F(DiskUtilTest, EraseCheckRefusalStopsBeforeTheCommand) {
    DiskUtil tool(center, runner, settings);
    tool.setDiskFormat("APFS");
    tool.setDiskArray({disk("/dev/disk5s1", "Alpha"), disk("/dev/disk6s1", "Beta")});
    std::vector<std::string> checked;
    // The check returns a reason to refuse or nullopt to go on. Both disks are checked but only
    // the first gets a command, so a refusal of the second does not undo the first.
    tool.setEraseCheck([&](const DiskUtilInfo& job) -> std::optional<std::string> {
        checked.push_back(*job.diskPath());
        if (job.diskPath() == "/dev/disk6s1")
            return "not the same disk";
        return std::nullopt;
    });
    EXPECT_FALSE(tool.EraseDisks());
    EXPECT_EQ(checked, (std::vector<std::string>{"/dev/disk5s1", "/dev/disk6s1"}));
    EXPECT_EQ(runner.calls().size(), 1u) << "the refused disk gets no command";
    ASSERT_EQ(tool.failures().size(), 1u);
    EXPECT_EQ(tool.failures()[0].message, "not the same disk");
}

TEST_F(DiskUtilTest, EjectTriesEveryDiskAndReportsTheFailedOnes) {
    DiskUtil tool(center, runner, settings);
    // The failing disk comes first to show that the next one is still ejected.
    tool.setDiskArray({disk("/dev/bad", "Photos"), disk("/dev/disk5", "Alpha")});
    EXPECT_FALSE(tool.EjectDisks());
    EXPECT_EQ(events, (std::vector<std::string>{"Eject " + settings.volumesRoot + "/Photos",
                                                "Eject " + settings.volumesRoot + "/Alpha"}));
    EXPECT_EQ(calls(), "[eject][/dev/bad]\n[eject][/dev/disk5]\n");
    ASSERT_EQ(tool.failures().size(), 1u);
    EXPECT_EQ(tool.failures()[0].disk.diskVolume(), "Photos");
}

TEST_F(DiskUtilTest, MissingDiskUtilityIsAFailureNotACrash) {
    // Changed before DiskUtil is created, so that it works with the missing path from the start.
    settings.diskUtilityCommand = (dir / "no-such-tool").string();
    DiskUtil tool(center, runner, settings);
    tool.setDiskArray({disk("/dev/disk5", "Alpha")});
    EXPECT_FALSE(tool.EjectDisks());
    ASSERT_EQ(tool.failures().size(), 1u);
}

TEST_F(DiskUtilTest, EraseOrEjectPastItsTimeLimitIsAFailedOne) {
    // A utility that hangs, as one waiting on a dead disk does.
    writeFile(dir / "diskutil", "#!/bin/sh\nexec sleep 600\n");
    // 300 ms against a sleep of 600 s: the limit is sure to be reached, and the test stays short.
    settings.diskUtilityTimeLimit = std::chrono::milliseconds(300);
    DiskUtil tool(center, runner, settings);
    tool.setDiskFormat("APFS");
    tool.setDiskArray({disk("/dev/disk4s2", "Alpha")});

    EXPECT_FALSE(tool.EraseDisks());
    ASSERT_EQ(tool.failures().size(), 1u);
    EXPECT_NE(tool.failures()[0].message.find("did not finish"), std::string::npos);

    // The same disk is tried again, so the list has to survive a failed erase. There is still one
    // failure, not two, because each run starts its own list.
    EXPECT_FALSE(tool.EjectDisks());
    ASSERT_EQ(tool.failures().size(), 1u);
    EXPECT_NE(tool.failures()[0].message.find("did not finish"), std::string::npos);
}
