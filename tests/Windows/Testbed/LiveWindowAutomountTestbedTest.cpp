// First: glib names a member "signals", which Qt defines as a keyword.
#include "UmockdevTestbed.h"

#include "Platform/LiveAutomount.h"
#include "Platform/MachineEvents.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include <sys/statvfs.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>

#include "ChildProcess.h"
#include "DiagnosticsCapture.h"
#include "LoopDisk.h"
#include "Machine.h"
#include "MachineWatcher.h"
#include "OutlineViewController/FileSizeText.h"
#include "OutsideTestbedPrograms.h"
#include "Qt/MainWindowTestAccess.h"
#include "PrivateMountNamespace.h"
#include "Qt/QtTestApp.h"
#include "Qt/TestMachine.h"
#include "ScopedVariable.h"
#include "TempDir.h"
#include "ThunderboltDevice/DVSScanDevice.h"
#include "TmpfsMount.h"
#include "Ulvane_MainWindows/MainWindow.h"
#include "Ulvane_MainWindows/Views/DiskInfoViewController/DiskInfoViewController.h"
#include "Ulvane_MainWindows/Views/TBDeviceViewController/TBDeviceViewController.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {
std::string udevEncoded(const std::string& text) {
    std::string encoded;
    for (char c : text)
        encoded += c == ' ' ? std::string("\\x20") : std::string(1, c);
    return encoded;
}

// An internal SATA disk of another maker beside the enclosure: the scanner lists it among the other disks.
std::string internalDiskRecord(const BayBlockDevice& disk) {
    const std::string controller = "/devices/pci0000:00/0000:00:17.0";
    return "P: " + controller +
           "\nE: SUBSYSTEM=pci\nA: vendor=0x8086\\n\nA: device=0xa352\\n\nA: class=0x010601\\n\n\n" +
           "P: " + controller + "/ata2/ata_port/ata2\nE: SUBSYSTEM=ata_port\nA: port_no=2\\n\n\n" +
           "P: " + controller + "/ata2/host1/target1:0:0/1:0:0:0/block/" + disk.name +
           "\nE: SUBSYSTEM=block\nE: DEVTYPE=disk\nE: DEVNAME=/dev/" + disk.name +
           "\nE: ID_MODEL_ENC=" + disk.model + "\nE: ID_SERIAL_SHORT=" + disk.serial +
           "\nE: ID_FS_TYPE=ext4\nE: ID_FS_LABEL_ENC=" + disk.label +
           "\nA: size=" + std::to_string(disk.bytes / 512) + "\\n\nA: dev=" + disk.devNumber + "\\n\n\n";
}

// The capacity text the window shows for the volume mounted at a folder.
QString capacityText(const fs::path& mountPoint) {
    struct statvfs info {};
    if (statvfs(mountPoint.c_str(), &info) != 0)
        return {};
    return QString::fromStdString(stringFromFileSize(std::uint64_t(info.f_blocks) * info.f_frsize));
}

// The window on the live machine over the one-enclosure testbed whose bay disks are loop devices of the
// test's own, each holding an ext4 that nothing has mounted, beside another maker's internal disk (also a
// loop device of the test's, with an ext4). Everything runs in a mount namespace of the test's own, with a
// tmpfs as the volumes root. No disk daemon answers (the system bus address leads nowhere), so the
// program mounts as root with the mount program, as on a machine without a desktop.
class LiveWindowAutomountTestbedTest : public ::testing::Test {
protected:
    struct Bay {
        char slot;
        LoopDisk* disk;
        std::string label;
        bool formatted = true;
    };

    // Through a udisks2 daemon instead, which mounts where the desktop mounts volumes.
    virtual bool throughUdisks() const { return false; }

    void SetUp() override {
        if (throughUdisks()) {
            // The daemon mounts in the namespace it runs in, which scripts/test-live made for it and this
            // test.
            if (std::getenv("ULVANE_LIVE_UDISKS") == nullptr ||
                std::string(std::getenv("ULVANE_LIVE_UDISKS")) != "yes")
                GTEST_SKIP() << "needs a udisks2 daemon of the test's own: scripts/test-live runs this";
        } else {
            mountNamespace_.emplace();
            if (mountNamespace_->unusable())
                GTEST_SKIP() << "the volumes are mounted in a mount namespace of the test's own: "
                             << *mountNamespace_->unusable();
            noBus_ = std::make_unique<ScopedVariable>("DBUS_SYSTEM_BUS_ADDRESS",
                                                      ("unix:path=" + (dir_ / "no-bus").string()).c_str());
        }
        qtTestApp();
        for (const LoopDisk* disk : {&a_, &b_, &c_, &d_, &internal_}) {
            if (disk->unusable())
                GTEST_SKIP() << "the volumes are loop devices: " << *disk->unusable();
        }
        ASSERT_EQ(launchers_.missing(), std::nullopt) << "not installed";
        fs::create_directories(dir_ / "home" / "Documents");
        volumesMount_ = std::make_unique<TmpfsMount>(volumes_, "size=1m,mode=0755");
        ASSERT_TRUE(volumesMount_->mounted());
    }

    void TearDown() override {
        events_.reset();
        window_.reset();
        automount_.reset();
        machine_.reset();
        testbed_.reset();
    }

    // Formats the disks and describes them, read while the real /sys is still in view (the testbed hides
    // it): the bays' disks, the ones of later bays to plug in later, and the internal disk.
    void describe(const std::vector<Bay>& bays, const std::string& emptied) {
        ASSERT_TRUE(internal_.ours());
        format(internal_, "Internal");
        internalDisk_ = blockDevice('-', internal_, "Internal", "Internal\\x20Disk", "OTHER-1");
        std::vector<BayBlockDevice> present;
        for (const Bay& bay : bays) {
            ASSERT_TRUE(bay.disk->ours());
            if (bay.formatted)
                format(*bay.disk, bay.label);
            const BayBlockDevice device = blockDevice(bay.slot, *bay.disk, bay.label, "Loop\\x20Bay\\x20Disk",
                                                      std::string("LOOP-") + bay.slot);
            if (emptied.find(bay.slot) == std::string::npos)
                present.push_back(device);
            else
                later_.push_back(device);
        }
        // The disk daemon learns of the new file systems through udev.
        if (throughUdisks()) {
            ASSERT_EQ(runChildProcess((dir_ / "bin" / "udevadm").string(), {"settle"}).exitStatus, 0);
        }
        testbed_ = std::make_unique<UmockdevTestbed>();
        testbed_->addText(oneEnclosureWith(present, emptied) + internalDiskRecord(internalDisk_));
    }

    // The window as the program starts it, with its machine's events on the event loop.
    void startWindow() {
        machine_ = std::make_unique<TestMachine>(Machine::live());
        MainWindowServices services = machine_->services();
        automount_ = LiveAutomount::forMachine(*machine_->machine);
        if (automount_)
            automount_->serve(services);
        window_ = std::make_unique<MainWindow>(std::move(services));
        window_->show();
        window_->setUIVersion(QStringLiteral("Ulvane"));
        window_->startMainWindow();
        Result<std::unique_ptr<MachineWatcher>> watcher = MachineWatcher::forMachine(*machine_->machine);
        ASSERT_TRUE(watcher) << watcher.error();
        events_ = std::make_unique<MachineEvents>(*machine_->machine, std::move(watcher.value()),
                                                  machine_->center, machine_->volumeCenter);
    }

    static void format(const LoopDisk& disk, const std::string& label) {
        const auto made = runChildProcess("/usr/sbin/mkfs.ext4", {"-q", "-F", "-L", label, disk.node()});
        ASSERT_EQ(made.exitStatus, 0) << made.errorOutput;
    }

    static BayBlockDevice blockDevice(char slot, const LoopDisk& disk, const std::string& label,
                                      const std::string& model, const std::string& serial) {
        return BayBlockDevice{slot,
                              disk.name(),
                              firstLine("/sys/block/" + disk.name() + "/dev"),
                              kMegabytes << 20,
                              model,
                              serial,
                              "ext4",
                              udevEncoded(label)};
    }

    // The volume is mounted in a folder named after its label, and the scanner's last scan says so. The
    // program puts the folder in the volumes root; the daemon puts it where the desktop mounts volumes.
    bool shownMounted(char slot, const LoopDisk& disk, const std::string& label) const {
        const fs::path folder = LoopDisk::mountPointOf(disk.node());
        const bool named = throughUdisks() ? folder.filename() == label && folder.parent_path() != volumes_
                                           : folder == volumes_ / label;
        if (!named || inside(*window_).ScanDevice()->tbArray().empty())
            return false;
        for (const auto& hdd : inside(*window_).ScanDevice()->tbArray().front()->hddArray()) {
            if (hdd->slotPath() == std::string("Slot-") + slot && !hdd->bsdPathArray().empty())
                return hdd->bsdPathArray().front()->mountPoint() == folder.string();
        }
        return false;
    }

    void chooseEnclosure() {
        QComboBox& chooser = *window_->tbDeviceViewCtrl()->tbDevicePopup();
        ASSERT_EQ(chooser.count(), 2) << "the placeholder and the enclosure";
        chooser.setCurrentIndex(1);
        inside(*window_).tbDevSelectionChange();
    }

    DiskInfoViewController& disk() { return *window_->diskInfoViewCtrl(); }
    QString capacityShown(DiskRow row) { return disk().controls(row).capacity->text(); }

    static constexpr std::size_t kMegabytes = 24;
    // Left last, when everything mounted in it is gone.
    std::optional<PrivateMountNamespace> mountNamespace_;
    TempDir dir_;
    fs::path volumes_ = dir_ / "volumes";
    LoopDisk a_{dir_ / "a.img", kMegabytes};
    LoopDisk b_{dir_ / "b.img", kMegabytes};
    LoopDisk c_{dir_ / "c.img", kMegabytes};
    LoopDisk d_{dir_ / "d.img", kMegabytes};
    LoopDisk internal_{dir_ / "internal.img", kMegabytes};
    ScopedVariable home_{"HOME", (dir_ / "home").c_str()};
    ScopedVariable config_{"XDG_CONFIG_HOME", (dir_ / "config").c_str()};
    ScopedVariable volumesRoot_{"ULVANE_VOLUMES_ROOT", volumes_.c_str()};
    ScopedVariable tool_{"ULVANE_DISKUTIL_TOOL", ULVANE_BIN_DIR "/ulvane-diskutil"};
    std::unique_ptr<ScopedVariable> noBus_;
    ScopedVariable automountSetting_{"ULVANE_AUTOMOUNT", nullptr};
    // The program reads the machine through the testbed; the mounts it makes work outside it.
    OutsideTestbedPrograms launchers_{dir_ / "bin", {"mount", "umount", "udevadm"}};
    std::unique_ptr<TmpfsMount> volumesMount_;
    BayBlockDevice internalDisk_;
    std::vector<BayBlockDevice> later_;
    std::unique_ptr<UmockdevTestbed> testbed_;
    std::unique_ptr<TestMachine> machine_;
    std::unique_ptr<LiveAutomount> automount_;
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<MachineEvents> events_;
};

class LiveWindowUdisksAutomountTestbedTest : public LiveWindowAutomountTestbedTest {
protected:
    bool throughUdisks() const override { return true; }
};
} // namespace

// Three disks in their bays at start-up are mounted and shown by label and size; a fourth one plugged in
// two seconds later is mounted and shown too. The other maker's disk stays as it was.
TEST_F(LiveWindowAutomountTestbedTest, TheMakersDisksAreMountedUnderTheirLabelsAtStartUpAndWhenTheyArrive) {
    describe({{'A', &a_, "Media"}, {'B', &b_, "Backup B"}, {'C', &c_, "Backup C"}, {'D', &d_, "Late Disk"}},
             "D");
    const auto started = std::chrono::steady_clock::now();
    startWindow();
    ASSERT_TRUE(processEventsUntil(
        [&] {
            return shownMounted('A', a_, "Media") && shownMounted('B', b_, "Backup B") &&
                   shownMounted('C', c_, "Backup C");
        },
        std::chrono::duration_cast<std::chrono::milliseconds>(started + 5s -
                                                              std::chrono::steady_clock::now())))
        << "A at \"" << LoopDisk::mountPointOf(a_.node()) << "\", B at \""
        << LoopDisk::mountPointOf(b_.node()) << "\", C at \"" << LoopDisk::mountPointOf(c_.node()) << "\"";
    chooseEnclosure();
    EXPECT_EQ(disk().Source(), "Media") << "Slot-A is the source";
    EXPECT_EQ(capacityShown(DiskRow::Source), capacityText(volumes_ / "Media"));
    EXPECT_EQ(disk().SlotB(), "Backup B");
    EXPECT_EQ(capacityShown(DiskRow::SlotB), capacityText(volumes_ / "Backup B"));
    EXPECT_EQ(disk().SlotC(), "Backup C");
    EXPECT_FALSE(capacityShown(DiskRow::SlotC).isEmpty());
    EXPECT_EQ(disk().SlotD(), "None");

    // The late disk arrives two seconds after start-up, as a disk that spins up after its controller.
    ASSERT_TRUE(processEventsUntil([&] { return std::chrono::steady_clock::now() - started >= 2s; }, 3s));
    testbed_->addText(bayDiskRecord(later_.front()));
    EXPECT_TRUE(processEventsUntil([&] { return shownMounted('D', d_, "Late Disk"); }, 3s))
        << "D at \"" << LoopDisk::mountPointOf(d_.node()) << "\"";
    chooseEnclosure();
    EXPECT_EQ(disk().SlotD(), "Late Disk");

    EXPECT_EQ(LoopDisk::mountPointOf(internal_.node()), "") << "another maker's disk is left alone";
    EXPECT_FALSE(fs::exists(volumes_ / "Internal"));
}

TEST_F(LiveWindowAutomountTestbedTest, WithAutomountTurnedOffNothingIsMounted) {
    ScopedVariable off("ULVANE_AUTOMOUNT", "no");
    describe({{'A', &a_, "Media"}, {'B', &b_, "Backup B"}}, "CD");
    startWindow();
    EXPECT_EQ(automount_, nullptr);
    inside(*window_).rescanDevice();
    chooseEnclosure();
    EXPECT_EQ(disk().SlotB(), "") << "an unmounted volume, shown without name or sizes";
    EXPECT_EQ(LoopDisk::mountPointOf(a_.node()), "");
    EXPECT_EQ(LoopDisk::mountPointOf(b_.node()), "");
    EXPECT_TRUE(fs::is_empty(volumes_));
}

// udev still says Slot-B holds an ext4, but the disk holds nothing the kernel can mount.
TEST_F(LiveWindowAutomountTestbedTest, AMountThatFailsIsOneDiagnosticLineAndTheVolumeStaysUnmounted) {
    describe({{'A', &a_, "Media"}, {'B', &b_, "Broken", false}}, "CD");
    DiagnosticsCapture diagnostics;
    startWindow();
    ASSERT_TRUE(
        processEventsUntil([&] { return shownMounted('A', a_, "Media") && automount_->pending() == 0; }, 5s));
    std::vector<std::string> aboutB;
    for (const std::string& line : diagnostics.lines()) {
        if (line.find(b_.node()) != std::string::npos)
            aboutB.push_back(line);
    }
    ASSERT_EQ(aboutB.size(), 1u) << ::testing::PrintToString(diagnostics.lines());
    EXPECT_EQ(
        aboutB[0].rfind("Could not mount " + b_.node() + " at " + (volumes_ / "Broken").string() + ": ", 0),
        0u)
        << aboutB[0];
    EXPECT_NE(aboutB[0].find("mount: "), std::string::npos) << "the mount program's reason: " << aboutB[0];
    EXPECT_FALSE(fs::exists(volumes_ / "Broken")) << "the folder made for it is gone again";
    inside(*window_).rescanDevice();
    EXPECT_EQ(automount_->pending(), 0u) << "not tried again";
    chooseEnclosure();
    EXPECT_EQ(disk().SlotB(), "");
}

TEST_F(LiveWindowAutomountTestbedTest, AnEjectedVolumeIsNotMountedAgainByTheNextScan) {
    describe({{'A', &a_, "Media"}, {'B', &b_, "Backup B"}}, "CD");
    startWindow();
    ASSERT_TRUE(processEventsUntil(
        [&] { return shownMounted('A', a_, "Media") && shownMounted('B', b_, "Backup B"); }, 5s));
    chooseEnclosure();
    inside(*window_).EjectTargetDisks();
    ASSERT_EQ(LoopDisk::mountPointOf(b_.node()), "") << "ejected";
    EXPECT_EQ(LoopDisk::mountPointOf(a_.node()), (volumes_ / "Media").string()) << "the source stays";
    inside(*window_).rescanDevice();
    EXPECT_EQ(automount_->pending(), 0u) << "no mount started";
    // The rescans the unmount brings run as well.
    ASSERT_TRUE(processEventsUntil([&] {
        return inside(*window_).ScanDevice()->tbArray().size() == 1 &&
               inside(*window_).ScanDevice()->tbArray()[0]->hddArray().size() >= 2 && automount_->pending() == 0 &&
               LoopDisk::mountPointOf(b_.node()).empty();
    }));
    EXPECT_EQ(LoopDisk::mountPointOf(b_.node()), "");
}

// As on a desktop: the daemon mounts the bay disks, the window shows them.
TEST_F(LiveWindowUdisksAutomountTestbedTest, TheBayDisksAreMountedThroughTheDiskDaemon) {
    describe({{'A', &a_, "Media"}, {'B', &b_, "Backup B"}}, "CD");
    DiagnosticsCapture diagnostics;
    startWindow();
    ASSERT_NE(automount_, nullptr);
    EXPECT_TRUE(processEventsUntil(
        [&] { return shownMounted('A', a_, "Media") && shownMounted('B', b_, "Backup B"); }, 10s))
        << "A at \"" << LoopDisk::mountPointOf(a_.node()) << "\", B at \""
        << LoopDisk::mountPointOf(b_.node()) << "\"; " << ::testing::PrintToString(diagnostics.lines());
    chooseEnclosure();
    EXPECT_EQ(disk().Source(), "Media");
    EXPECT_EQ(disk().SlotB(), "Backup B");
    EXPECT_EQ(LoopDisk::mountPointOf(internal_.node()), "") << "another maker's disk is left alone";
}
