// First: glib names a member "signals", which Qt defines as a keyword.
#include "UmockdevTestbed.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "ChildProcess.h"
#include "LiveWatcher.h"
#include "LogData/LogData.h"
#include "LoopDisk.h"
#include "OutsideTestbedPrograms.h"
#include "Machine.h"
#include "MachineWatcher.h"
#include "Platform/MachineEvents.h"
#include "PrivateMountNamespace.h"
#include "Qt/MainWindowTestAccess.h"
#include "Qt/AlertFinder.h"
#include "Qt/QtTestApp.h"
#include "Qt/TestMachine.h"
#include "ScopedVariable.h"
#include "TempDir.h"
#include "WaitFor.h"
#include "Ulvane_MainWindows/MainWindow.h"
#include "Ulvane_MainWindows/Views/CopyActionViewController/CopyActionViewController.h"
#include "Ulvane_MainWindows/Views/DiskInfoViewController/DiskInfoViewController.h"
#include "Ulvane_MainWindows/Views/FileListViewController/FileListViewController.h"
#include "Ulvane_MainWindows/Views/TBDeviceViewController/TBDeviceViewController.h"

namespace fs = std::filesystem;

namespace {
// The window on the live machine over an enclosure whose Slot-A and Slot-B disks are loop devices of the
// test's own: Slot-A holds a mounted ext4 "Media" with a few files; Slot-B is blank, or holds one
// partition with an ext4 "Old Files" mounted under the volumes root. The erase goes through the real disk
// tool. The testbed's sysfs does not follow the kernel: it learns of Slot-B's partitions whenever the
// window reads the machine, as udev would have told it. Everything is mounted in a mount namespace of the
// test's own.
class LiveWindowEraseTestbedTest : public ::testing::Test {
protected:
    virtual bool destinationHasOldVolume() const { return false; }

    void SetUp() override {
        qtTestApp();
        if (mountNamespace_.unusable())
            GTEST_SKIP() << *mountNamespace_.unusable();
        if (source_.unusable())
            GTEST_SKIP() << "the erase runs on loop devices: " << *source_.unusable();
        if (destination_.unusable())
            GTEST_SKIP() << *destination_.unusable();
        fs::create_directories(media_);
        ASSERT_TRUE(source_.ours() && destination_.ours());
        ASSERT_EQ(run("/usr/sbin/mkfs.ext4", {"-q", "-F", "-L", "Media", source_.node()}), "");
        ASSERT_EQ(run("/usr/bin/mount", {source_.node(), media_.string()}), "");
        fs::create_directories(media_ / "Photos");
        writeFile(media_ / "notes.txt", "the notes");
        writeFile(media_ / "Photos" / "one.jpg", std::string(70000, 'j'));
        if (destinationHasOldVolume()) {
            // Laid out as the erase lays a disk out, so that the kernel's partition keeps its place.
            writeFile(dir_ / "layout", "label: gpt\ntype=linux\n");
            ASSERT_EQ(run("/bin/sh", {"-c", "exec /usr/sbin/sfdisk --quiet \"$0\" < \"$1\"",
                                      destination_.node(), (dir_ / "layout").string()}),
                      "");
            ASSERT_EQ(run("/usr/bin/partx", {"-u", destination_.node()}), "");
            ASSERT_TRUE(waitFor([&] { return fs::exists(destination_.partition(1)); }));
            ASSERT_EQ(run("/usr/sbin/mkfs.ext4", {"-q", "-F", "-L", "Old Files", destination_.partition(1)}),
                      "");
            fs::create_directories(volumes_ / "Old Files");
            ASSERT_EQ(run("/usr/bin/mount", {destination_.partition(1), (volumes_ / "Old Files").string()}),
                      "");
            writeFile(volumes_ / "Old Files" / "old.txt", "old");
        }
        fs::create_directories(dir_ / "home" / "Documents");
        ASSERT_EQ(launchers_.missing(), std::nullopt) << "not installed";
        // Read while the real /sys is still in view: the testbed hides it.
        const auto bay = [](char slot, const LoopDisk& disk, std::int64_t megabytes, const char* serial) {
            return BayBlockDevice{slot,
                                  disk.name(),
                                  firstLine("/sys/block/" + disk.name() + "/dev"),
                                  megabytes << 20,
                                  "Loop\\x20Bay\\x20Disk",
                                  serial,
                                  {},
                                  {}};
        };
        sourceBay_ = bay('A', source_, sourceMegabytes, "LOOP-A");
        destinationBay_ = bay('B', destination_, destinationMegabytes, "LOOP-B");
        testbed_ = std::make_unique<UmockdevTestbed>();
        testbed_->addText(oneEnclosureWith({sourceBay_, destinationBay_}, "CD"));
        followPartitions();

        machine_ = std::make_unique<TestMachine>(Machine::live());
        MainWindowServices services = machine_->services();
        services.refreshRegistry = [this] {
            followPartitions();
            machine_->machine->reloadRegistry();
        };
        window_ = std::make_unique<MainWindow>(std::move(services));
        window_->show();
        window_->setUIVersion(QStringLiteral("Ulvane"));
        window_->startMainWindow();
        QComboBox& chooser = *window_->tbDeviceViewCtrl()->tbDevicePopup();
        ASSERT_EQ(chooser.count(), 2) << "the placeholder and the enclosure";
        chooser.setCurrentIndex(1);
        inside(*window_).tbDevSelectionChange();
        ASSERT_EQ(disk().Source(), "Media");
        ASSERT_TRUE(processEventsUntil([&] { return window_->filelistViewCtrl()->totalFiles() == 2; }));
        window_->setTargetDiskInfoColor();
        ASSERT_EQ(window_->ActionViewCtrl()->FormatTypeComboBox()->currentText(), "ext4");
    }

    void TearDown() override {
        if (QMessageBox* box = window_ ? findOpenAlert(window_.get()) : nullptr)
            box->done(0);
        window_.reset();
        machine_.reset();
        testbed_.reset();
    }

    // The standard error of a disk command on the test's own devices; empty when it succeeded.
    static std::string run(const std::string& program, const std::vector<std::string>& arguments) {
        const auto result = runChildProcess(program, arguments);
        return result.exitStatus == 0 ? std::string() : program + ": " + result.errorOutput + " ";
    }

    // Brings the testbed's partitions of Slot-B's disk in line with the kernel's (/proc/partitions, which
    // the testbed leaves alone); the start comes from the partition table on the device.
    void followPartitions() {
        std::map<std::string, BayPartition> kernel;
        std::ifstream partitions("/proc/partitions");
        const std::string prefix = destination_.name() + "p";
        std::string line;
        while (std::getline(partitions, line)) {
            std::istringstream fields(line);
            unsigned major = 0, minor = 0;
            std::int64_t kibibytes = 0;
            std::string name;
            if (!(fields >> major >> minor >> kibibytes >> name) || name.rfind(prefix, 0) != 0)
                continue;
            const std::string offset = LoopDisk::probe("/dev/" + name, "PART_ENTRY_OFFSET");
            kernel[name] = {name, std::to_string(major) + ":" + std::to_string(minor),
                            offset.empty() ? 0 : std::stoll(offset), kibibytes * 2,
                            std::stoi(name.substr(prefix.size()))};
        }
        // A partition the kernel made anew keeps its folder; its numbers change in place.
        for (const auto& [name, partition] : kernel) {
            if (inTestbed_.count(name) == 0) {
                testbed_->addText(bayPartitionRecord(destinationBay_, partition));
            } else {
                const std::string folder = "/sys" + bayPartitionPath(destinationBay_, partition);
                testbed_->setAttribute(folder, "dev", partition.devNumber + "\n");
                testbed_->setAttribute(folder, "start", std::to_string(partition.start) + "\n");
                testbed_->setAttribute(folder, "size", std::to_string(partition.sectors) + "\n");
            }
            inTestbed_[name] = partition;
        }
    }

    void startErase(const QString& name) {
        QCheckBox* erase = window_->ActionViewCtrl()->EraseDiskCheckBox();
        if (!erase->isChecked())
            QTest::mouseClick(erase, Qt::LeftButton);
        ASSERT_TRUE(erase->isChecked());
        QLineEdit* field = disk().SlotBVolume();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, name);
        ASSERT_EQ(field->text(), name);
        QTest::mouseClick(window_->ActionViewCtrl()->StartBtn(), Qt::LeftButton);
        answerAlert(QStringLiteral("Erase Destination Disks"), QStringLiteral("OK"));
    }

    void answerAlert(const QString& title, const QString& button, QString* text = nullptr) {
        QMessageBox* box = waitForAlert(window_.get());
        ASSERT_NE(box, nullptr) << "no alert " << title.toStdString();
        EXPECT_EQ(box->text(), title) << box->informativeText().toStdString();
        if (text)
            *text = alertText(box);
        ASSERT_TRUE(pressAlertButton(box, button)) << button.toStdString();
    }

    std::string log() const { return readFile(window_->logData()->logFilePath()); }
    DiskInfoViewController& disk() { return *window_->diskInfoViewCtrl(); }

    static constexpr std::size_t sourceMegabytes = 32;
    static constexpr std::size_t destinationMegabytes = 64;
    PrivateMountNamespace mountNamespace_;
    TempDir dir_;
    fs::path media_ = dir_ / "Media";
    fs::path volumes_ = dir_ / "volumes";
    LoopDisk source_{dir_ / "a.img", sourceMegabytes};
    LoopDisk destination_{dir_ / "b.img", destinationMegabytes};
    ScopedVariable home_{"HOME", (dir_ / "home").c_str()};
    ScopedVariable config_{"XDG_CONFIG_HOME", (dir_ / "config").c_str()};
    ScopedVariable volumesRoot_{"ULVANE_VOLUMES_ROOT", volumes_.c_str()};
    ScopedVariable tool_{"ULVANE_DISKUTIL_TOOL", ULVANE_BIN_DIR "/ulvane-diskutil"};
    // The tool reads the machine through the testbed; the disk commands it runs work outside it.
    OutsideTestbedPrograms launchers_{dir_ / "bin",
                                      {"sfdisk", "partx", "wipefs", "mkfs.ext4", "mount", "umount"}};
    BayBlockDevice sourceBay_;
    BayBlockDevice destinationBay_;
    std::map<std::string, BayPartition> inTestbed_;
    std::unique_ptr<UmockdevTestbed> testbed_;
    std::unique_ptr<TestMachine> machine_;
    std::unique_ptr<MainWindow> window_;
};

class LiveWindowEraseOldVolumeTestbedTest : public LiveWindowEraseTestbedTest {
protected:
    bool destinationHasOldVolume() const override { return true; }
};

// The same window with the machine's events on its event loop, as the program runs it: the testbed's
// uevents and the mount table of the test's mount namespace.
class LiveWindowEventsTestbedTest : public LiveWindowEraseTestbedTest {
protected:
    void SetUp() override {
        LiveWindowEraseTestbedTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        Result<std::unique_ptr<MachineWatcher>> watcher = MachineWatcher::forMachine(*machine_->machine);
        ASSERT_TRUE(watcher) << watcher.error();
        watcher_ = dynamic_cast<LiveWatcher*>(watcher.value().get());
        ASSERT_NE(watcher_, nullptr);
        events_ = std::make_unique<MachineEvents>(*machine_->machine, std::move(watcher.value()),
                                                  machine_->center, machine_->volumeCenter);
    }
    void TearDown() override {
        events_.reset();
        LiveWindowEraseTestbedTest::TearDown();
    }

    // Until the watcher's last reading of the mount table shows a mount at the folder, or none.
    bool watcherSees(const fs::path& folder, bool mounted) {
        return processEventsUntil([&] {
            return std::any_of(watcher_->mounts().begin(), watcher_->mounts().end(),
                               [&](const MountInfo::Entry& entry) { return entry.mountPoint == folder; }) ==
                   mounted;
        });
    }
    // Lets a rescan that the events seen so far scheduled run: the watcher ends a burst of disk events
    // first, and the window rescans 0.5 s after an event.
    void letScheduledRescansRun() {
        ASSERT_TRUE(processEventsUntil([&] { return !watcher_->makerDisksPending(); }));
        bool later = false;
        machine_->queue.postDelayed(std::chrono::milliseconds(600), [&] { later = true; });
        EXPECT_TRUE(processEventsUntil([&] { return later; }));
    }
    // The working layout as set up: the enclosure chosen, "Media" the source, its two files ticked.
    void expectWindowAsSetUp() {
        EXPECT_EQ(window_->currentLayout(), 1);
        EXPECT_EQ(window_->tbDeviceViewCtrl()->tbDevicePopup()->currentIndex(), 1);
        EXPECT_EQ(disk().Source(), "Media");
        EXPECT_EQ(window_->filelistViewCtrl()->totalFiles(), 2);
    }

    LiveWatcher* watcher_ = nullptr;
    std::unique_ptr<MachineEvents> events_;
};
} // namespace

// The old volume is unmounted, the disk gets a new table and file system, and the copy lands on it.
TEST_F(LiveWindowEraseOldVolumeTestbedTest, TheBayDiskIsErasedUnderTheTypedNameAndCopiedTo) {
    ASSERT_EQ(disk().SlotB(), "Old Files");
    startErase(QStringLiteral("Loop Backup"));
    answerAlert(QStringLiteral("File Copy Completed"), QStringLiteral("Done"));
    const fs::path volume = volumes_ / "Loop Backup";
    const std::string partition = destination_.partition(1);
    EXPECT_EQ(LoopDisk::mountPointOf(partition), volume.string());
    EXPECT_EQ(LoopDisk::probe(partition, "LABEL"), "Loop Backup");
    EXPECT_EQ(LoopDisk::probe(partition, "TYPE"), "ext4");
    for (const char* file : {"notes.txt", "Photos/one.jpg"})
        EXPECT_EQ(readFile(volume / file), readFile(media_ / file)) << file;
    const std::string text = log();
    EXPECT_NE(text.find("Erasing " + destination_.node() + " & Mount to " + volume.string()),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Start Duplicating Files from " + media_.string() + " to " + volume.string()),
              std::string::npos)
        << text;
    EXPECT_EQ(disk().SlotB(), "Loop Backup") << "the bay shows its new volume";
    EXPECT_FALSE(fs::exists(volumes_ / "Old Files")) << "the old volume's folder went with it";
    EXPECT_FALSE(fs::exists(volume / "old.txt"));
}

TEST_F(LiveWindowEraseTestbedTest, AnEraseTheToolRefusesStopsTheRunBeforeAnyCopy) {
    // Another program holds the disk: the tool's exclusive open fails right before it would write.
    ASSERT_TRUE(window_->ActionViewCtrl()->EraseDiskCheckBox()->isChecked()) << "a blank disk ticks it";
    const int held = open(destination_.node().c_str(), O_RDONLY | O_EXCL | O_CLOEXEC);
    ASSERT_GE(held, 0) << destination_.node();
    const std::unique_ptr<const int, void (*)(const int*)> release(&held, [](const int* fd) { close(*fd); });
    startErase(QStringLiteral("Loop Backup"));
    QString text;
    answerAlert(QStringLiteral("Erase Failed"), QStringLiteral("OK"), &text);
    EXPECT_TRUE(text.contains("Slot-B") && text.contains("LOOP-B")) << text.toStdString();
    EXPECT_TRUE(text.contains("busy")) << text.toStdString();
    EXPECT_TRUE(text.contains("nothing was copied")) << text.toStdString();
    EXPECT_FALSE(window_->ActionViewCtrl()->isDuplicating());
    EXPECT_FALSE(window_->ActionViewCtrl()->isErasing());
    EXPECT_EQ(log().find("Start Duplicating"), std::string::npos);
    EXPECT_FALSE(fs::exists(volumes_ / "Loop Backup"));
    EXPECT_FALSE(fs::exists(destination_.partition(1))) << "the disk was not touched";
    EXPECT_EQ(LoopDisk::probe(destination_.node(), "PTTYPE"), "");
}

// Mounts without a disk (a sandbox's tmpfs, a container's overlay) are not the user's volumes: the window
// keeps its enclosure, source and ticks.
TEST_F(LiveWindowEraseTestbedTest, AnEraseThatFailsAfterTheWipeSaysTheDiskNowHoldsNoVolume) {
    // An mkfs that refuses, found first in PATH, fails the erase after the new partition table.
    writeFile(dir_ / "bin" / "mkfs.ext4", "#!/bin/sh\necho 'mkfs.ext4: no room' >&2\nexit 1\n");
    startErase(QStringLiteral("Loop Backup"));
    QString text;
    answerAlert(QStringLiteral("Erase Failed"), QStringLiteral("OK"), &text);
    EXPECT_TRUE(text.contains("Slot-B") && text.contains("LOOP-B")) << text.toStdString();
    EXPECT_TRUE(text.contains("was wiped but could not be formatted; it now holds no volume"))
        << text.toStdString();
    EXPECT_FALSE(text.contains("not erased") || text.contains("could not be erased")) << text.toStdString();
    EXPECT_EQ(LoopDisk::probe(destination_.node(), "PTTYPE"), "gpt") << "the disk was wiped";
    EXPECT_EQ(log().find("Start Duplicating"), std::string::npos);
}

TEST_F(LiveWindowEventsTestbedTest, ATmpfsAndAnOverlayMountedAndUnmountedLeaveTheWindowAsItWas) {
    const fs::path scratch = dir_ / "Scratch";
    fs::create_directories(scratch);
    ASSERT_EQ(::mount("ulvane-scratch", scratch.c_str(), "tmpfs", 0, "size=4m"), 0) << std::strerror(errno);
    ASSERT_TRUE(watcherSees(scratch, true));
    for (const char* folder : {"lower", "upper", "work", "merged"})
        fs::create_directories(scratch / folder);
    const std::string layers = "lowerdir=" + (scratch / "lower").string() +
                               ",upperdir=" + (scratch / "upper").string() +
                               ",workdir=" + (scratch / "work").string();
    const fs::path merged = scratch / "merged";
    if (::mount("overlay", merged.c_str(), "overlay", 0, layers.c_str()) != 0) {
        const std::string reason = std::strerror(errno);
        ::umount2(scratch.c_str(), MNT_DETACH);
        GTEST_SKIP() << "no overlay can be mounted here: " << reason;
    }
    ASSERT_TRUE(watcherSees(merged, true));
    ASSERT_EQ(::umount2(merged.c_str(), 0), 0) << std::strerror(errno);
    ASSERT_TRUE(watcherSees(merged, false));
    ASSERT_EQ(::umount2(scratch.c_str(), 0), 0) << std::strerror(errno);
    ASSERT_TRUE(watcherSees(scratch, false));
    letScheduledRescansRun();
    expectWindowAsSetUp();
}

// The partitions and file system an erase makes are its own doing: after the run the window still shows
// what it copied to, with no rescan.
TEST_F(LiveWindowEventsTestbedTest, TheDeviceEventsOfTheEraseAreNoHotPlug) {
    startErase(QStringLiteral("Loop Backup"));
    answerAlert(QStringLiteral("File Copy Completed"), QStringLiteral("Done"));
    ASSERT_EQ(LoopDisk::mountPointOf(destination_.partition(1)), (volumes_ / "Loop Backup").string());
    letScheduledRescansRun();
    EXPECT_EQ(window_->tbDeviceViewCtrl()->tbDevicePopup()->currentIndex(), 1);
    EXPECT_EQ(disk().SlotB(), "Loop Backup");
}
