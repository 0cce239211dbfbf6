/*
 * Checks how the main window answers to the choice of an enclosure or a source, to hot-plug and
 * volume events and to messages from the copy worker, without copying anything. Choosing an
 * enclosure fills the disk panel, the source list and the root of the file list, and may bring up
 * an alert that refuses it or only informs. Tests that need other hardware or mounts edit the JSON
 * files of the world and save them before start(). Some states, such as a run in progress, are set
 * directly through the window's test access.
 */
#include "Ulvane_MainWindows/MainWindow.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "Common/ProgressIndicator.h"
#include "FileCopy/FileCopy.h"
#include "LogData/LogData.h"
#include "MachineDescription.h"
#include "OutlineViewController/FileSystemItem.h"
#include "Qt/MainWindowTestAccess.h"
#include "Qt/AlertFinder.h"
#include "Qt/QtTestApp.h"
#include "Qt/TestMachine.h"
#include "RegistryEditing.h"
#include "RegistrySnapshot.h"
#include "TempDir.h"
#include "ThunderboltDevice/DVSScanDevice.h"
#include "TouchBar/TouchBarButton.h"
#include "Ulvane_MainWindows/Views/CopyActionViewController/CopyActionViewController.h"
#include "Ulvane_MainWindows/Views/DiskInfoViewController/DiskInfoViewController.h"
#include "Ulvane_MainWindows/Views/FileListViewController/FileListViewController.h"
#include "Ulvane_MainWindows/Views/TBDeviceViewController/TBDeviceViewController.h"
#include "WorldFixture.h"

#include "DemoWindowTest.h"

namespace fs = std::filesystem;

namespace {

// The helpers with ASSERT in them return void, and a failure there leaves only the helper, not the
// test that called it.
class MainWindowSelectionTest : public DemoWindowTest {
protected:
    // Waits until the size count has ended and its colouring has been painted.
    void waitForColours() {
        // Relies on the full contents of Media being too large for Beta. In a world where
        // everything fits, this would wait until it times out.
        ASSERT_TRUE(processEventsUntil([&] { return disk().isOverSize_SlotC(); }));
        drainQueue();
    }

    QString volumesRoot() const { return QString::fromStdString(machine->settings.volumesRoot); }

    // Marks the enclosure's switch as not approved by the user, and Slot-A's disk as a RAID member if asked.
    void markEnclosureUnauthorized(bool raidInSlotA) {
        // Call this before start(): it changes the saved registry and not a running window.
        Result<std::unique_ptr<IORegistryTree>> tree = RegistrySnapshot::load(world / "registry.json");
        ASSERT_TRUE(tree) << tree.error();
        int marked = 0;
        RegistryEditing::forEach(*tree.value()->root, [&](IORegistryEntry& entry) {
            const auto depth = entry.properties.find("Depth");
            // Only an entry with a numeric Depth above 0 is marked: one with Depth 1 is, while
            // Depth 0, a missing Depth or one that is no number is passed over.
            if (depth != entry.properties.end() && depth->second.number().value_or(0) > 0) {
                entry.properties["Authorized"] = IORegistryValue{false};
                ++marked;
            }
        });
        // Exactly one entry must have matched. With none the enclosure would stay authorized, and
        // with more the test would change devices it is not about.
        ASSERT_EQ(marked, 1);
        if (raidInSlotA) {
            IORegistryEntry* raid = RegistryEditing::mediumOf(*tree.value()->root, "/dev/disk4");
            ASSERT_NE(raid, nullptr);
            raid->properties["RAID"] = IORegistryValue{true};
        }
        // save returns a failure, which is true when something went wrong, so success is the false
        // case.
        ASSERT_FALSE(RegistrySnapshot::save(*tree.value(), world / "registry.json"));
    }
};

} // namespace

TEST_F(MainWindowSelectionTest, ChoosingTheEnclosureFillsSourceAndDestinations) {
    start();
    EXPECT_EQ(window->currentLayout(), 0);
    // The placeholder counts as an entry of the list, but not in the number shown in the label,
    // which is therefore 1.
    ASSERT_EQ(window->tbDeviceViewCtrl()->tbDevicePopup()->count(), 2);
    EXPECT_EQ(window->tbDeviceViewCtrl()->tbDeviceLabel()->text(), "Ulvane Storage Device (1) :");

    pickEnclosure(1);
    EXPECT_EQ(window->currentLayout(), 1);
    // The constant covers the working area only; the chrome around it is added on top.
    EXPECT_EQ(window->height(), MainWindow::kWorkingHeight + inside(*window).chromeHeight());
    ASSERT_NE(inside(*window).chosenEnclosure(), nullptr);

    // Source list: the Slot-A volume, a separator, the home folder, the USB volume.
    QComboBox* sources = disk().SourcePopup();
    ASSERT_EQ(sources->count(), 4);
    EXPECT_EQ(sources->itemText(0), "Media");
    EXPECT_EQ(sources->itemText(1), "") << "the separator";
    EXPECT_EQ(sources->itemText(2), "ada");
    EXPECT_EQ(sources->itemText(3), "Travel");
    // QIcon has no comparison operator. Copies of one icon share their cache key, which shows that
    // the row has the very icon meant for its kind of disk.
    EXPECT_EQ(sources->itemIcon(0).cacheKey(), inside(*window).IntDiskIcon().cacheKey());
    EXPECT_EQ(sources->itemIcon(2).cacheKey(), inside(*window).SysDiskIcon().cacheKey());
    EXPECT_EQ(sources->itemIcon(3).cacheKey(), inside(*window).ExtDiskIcon().cacheKey());
    EXPECT_EQ(sources->currentIndex(), 0);
    EXPECT_EQ(disk().Source(), "Media");
    EXPECT_EQ(disk().textColor(DiskRow::Source), QColor(Qt::blue));
    EXPECT_FALSE(disk().controls(DiskRow::Source).model->text().isEmpty());
    EXPECT_FALSE(disk().controls(DiskRow::Source).capacity->text().isEmpty());
    EXPECT_TRUE(disk().EjectSourceDiskBtn()->isEnabled());
    EXPECT_EQ(QString::fromStdString(FileSystemItem::repoRoot()), volumesRoot() + "/Media");

    // Destinations: Slot-A is the source; the blank Slot-D switches the erase box on.
    EXPECT_TRUE(disk().SlotAisSource());
    EXPECT_TRUE(disk().SlotAVolume()->isHidden());
    EXPECT_EQ(disk().SlotB(), "Alpha");
    EXPECT_EQ(disk().SlotC(), "Beta");
    EXPECT_EQ(disk().SlotD(), "Unformatted");
    // Nothing is used on a blank disk, so what is available equals its capacity.
    EXPECT_EQ(disk().controls(DiskRow::SlotD).available->text(),
              disk().controls(DiskRow::SlotD).capacity->text());
    EXPECT_TRUE(window->ActionViewCtrl()->EraseDiskCheckBox()->isChecked());
    EXPECT_FALSE(disk().SlotBVolume()->isReadOnly());
    EXPECT_FALSE(disk().hasBootDisk());
    EXPECT_FALSE(disk().has_RAIDDisk());

    // Everything in Media is ticked: Beta is too small for it, Alpha is not; the blank disk is not painted.
    waitForColours();
    EXPECT_TRUE(disk().isOverSize_SlotC());
    EXPECT_FALSE(disk().isOverSize_SlotB());
    EXPECT_EQ(disk().textColor(DiskRow::SlotB), QColor(Qt::black));
    EXPECT_FALSE(disk().isOverSize_SlotD());
    // The leading blank and the closing full stop are part of the value, as it is set straight
    // after "destination drive(s)" in the alert about missing space.
    EXPECT_EQ(disk().OverSizeVolume(), " Beta.");
    // One destination that is too small does not lock the start button; the question about it
    // comes when a run is started.
    EXPECT_TRUE(window->ActionViewCtrl()->StartBtn()->isEnabled());
    EXPECT_TRUE(inside(*window).theBarBtn_Copy()->isEnabled());
    EXPECT_EQ(findOpenAlert(window.get()), nullptr);

    EXPECT_TRUE(inside(*window).isTBDevDiskArrayVolumes(QStringLiteral("Media")));
    EXPECT_FALSE(inside(*window).isTBDevDiskArrayVolumes(QStringLiteral("Alpha")))
        << "Slot-B is not looked at";
    EXPECT_FALSE(inside(*window).isTBDevDiskArrayVolumes(QStringLiteral("Travel")));
}

TEST_F(MainWindowSelectionTest, PickingAnotherSourceMovesTheFileListAndSlotA) {
    start();
    pickEnclosure(1);

    // The startup volume is listed under the login name, and choosing it roots the file list at
    // the home folder, not at the top of the volume.
    pickSource(QStringLiteral("ada"));
    EXPECT_EQ(disk().Source(), "ada");
    EXPECT_FALSE(disk().EjectSourceDiskBtn()->isEnabled()) << "the startup volume is not ejected from here";
    EXPECT_EQ(FileSystemItem::repoRoot(), machine->settings.homeFolder());
    // With the source elsewhere, Slot-A becomes a destination like the other bays and its name
    // field comes back. Choosing Media again below undoes both.
    EXPECT_FALSE(disk().SlotAisSource());
    EXPECT_FALSE(disk().SlotAVolume()->isHidden());
    EXPECT_EQ(disk().SlotA(), "Media");

    pickSource(QStringLiteral("Travel"));
    EXPECT_EQ(disk().Source(), "Travel");
    EXPECT_TRUE(disk().EjectSourceDiskBtn()->isEnabled());
    EXPECT_EQ(QString::fromStdString(FileSystemItem::repoRoot()), volumesRoot() + "/Travel");
    EXPECT_EQ(disk().controls(DiskRow::Source).sn->text(), "") << "USB disks have no serial";

    pickSource(QStringLiteral("Media"));
    EXPECT_TRUE(disk().SlotAisSource());
    EXPECT_TRUE(disk().SlotAVolume()->isHidden());
}

TEST_F(MainWindowSelectionTest, SourcesOfOneTitleAreToldApartByTheirMountPoints) {
    // The USB volume is mounted as "ada", the login name the startup volume is listed under.
    auto machineFile = MachineDescription::load(world / "machine.json");
    ASSERT_TRUE(machineFile) << machineFile.error();
    for (MountEntry& mount : machineFile.value().mounts) {
        if (mount.directory == "Volumes/Travel")
            mount.directory = "Volumes/ada";
    }
    ASSERT_FALSE(MachineDescription::save(machineFile.value(), world / "machine.json"));
    // The folder has to move along with the changed mount entry, or the new mount point would have
    // no files behind it.
    fs::rename(volume("Travel"), volume("ada"));
    start();
    pickEnclosure(1);
    QComboBox* sources = disk().SourcePopup();
    ASSERT_EQ(sources->count(), 4);
    ASSERT_EQ(sources->itemText(2), "ada");
    ASSERT_EQ(sources->itemText(3), "ada");

    // Chosen by position, because the title "ada" fits both rows 2 and 3.
    pickSourceAt(3);
    EXPECT_EQ(disk().Source(), "ada");
    EXPECT_EQ(QString::fromStdString(FileSystemItem::repoRoot()), volumesRoot() + "/ada");
    EXPECT_EQ(disk().controls(DiskRow::Source).sn->text(), "")
        << "the USB disk's values, not the startup disk's";
    EXPECT_TRUE(disk().EjectSourceDiskBtn()->isEnabled()) << "a USB volume is ejected whatever its title";

    pickSourceAt(2);
    EXPECT_EQ(FileSystemItem::repoRoot(), machine->settings.homeFolder());
    EXPECT_FALSE(disk().EjectSourceDiskBtn()->isEnabled());
}

TEST_F(MainWindowSelectionTest, ThePlaceholderEmptiesThePanelAndShrinksTheWindow) {
    start();
    pickEnclosure(1);
    // Entry 0 is the placeholder. Choosing it must undo everything that the choice of entry 1
    // filled in.
    pickEnclosure(0);
    EXPECT_EQ(window->currentLayout(), 0);
    EXPECT_EQ(window->height(), MainWindow::kChooserHeight + inside(*window).chromeHeight());
    EXPECT_EQ(inside(*window).chosenEnclosure(), nullptr);
    EXPECT_EQ(disk().Source(), "Source Disk (Slot-A)");
    EXPECT_EQ(disk().SlotB(), "Destination Disk (Slot-B)");
    EXPECT_EQ(disk().controls(DiskRow::SlotB).model->text(), "");
    EXPECT_EQ(disk().controls(DiskRow::Source).capacity->text(), "");
    // The root is shared by all file items and not kept in the window, so it has to be emptied as
    // well or the old source would live on in it.
    EXPECT_EQ(FileSystemItem::repoRoot(), "");
    EXPECT_FALSE(inside(*window).isTBDevDiskArrayVolumes(QStringLiteral("Media")));
}

TEST_F(MainWindowSelectionTest, AnEnclosureHoldingTheStartupDiskIsRefused) {
    // Slot-B's volume is the startup volume; Slot-C's disk is also a RAID member: only the first reason
    // shows.
    Result<MachineDescription> description = MachineDescription::load(world / "machine.json");
    ASSERT_TRUE(description) << description.error();
    std::vector<MountEntry>& mounts = description.value().mounts;
    // The volume's own mount goes first, and only then does the startup mount take over its
    // device. The other way round, the erase would match both entries and remove the startup mount
    // too.
    std::erase_if(mounts, [](const MountEntry& mount) { return mount.device == "/dev/disk5s2"; });
    for (MountEntry& mount : mounts) {
        if (mount.directory == "/")
            mount.device = "/dev/disk5s2";
    }
    const Failure saved = MachineDescription::save(description.value(), world / "machine.json");
    ASSERT_FALSE(saved) << *saved;
    Result<std::unique_ptr<IORegistryTree>> tree = RegistrySnapshot::load(world / "registry.json");
    ASSERT_TRUE(tree) << tree.error();
    IORegistryEntry* raid = RegistryEditing::mediumOf(*tree.value()->root, "/dev/disk6");
    ASSERT_NE(raid, nullptr);
    raid->properties["RAID"] = IORegistryValue{true};
    ASSERT_FALSE(RegistrySnapshot::save(*tree.value(), world / "registry.json"));

    start();
    pickEnclosure(1);
    // Both reasons are found and kept as flags, but the alert below names only the startup disk.
    EXPECT_TRUE(disk().hasBootDisk());
    EXPECT_TRUE(disk().has_RAIDDisk());
    // A startup volume appears under the login name in a destination bay as well, not just in the
    // source list.
    EXPECT_EQ(disk().SlotB(), "ada");
    EXPECT_EQ(window->currentLayout(), 1);
    QMessageBox* alert = waitForAlert(window.get());
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), "Warning");
    EXPECT_EQ(alert->informativeText(), "This device cannot be selected when it's used as a startup disk.");
    // A startup disk in the enclosure locks the whole panel in addition to the start button, so
    // that it can be neither chosen, renamed nor ejected from here.
    EXPECT_FALSE(window->ActionViewCtrl()->StartBtn()->isEnabled());
    EXPECT_FALSE(inside(*window).theBarBtn_Copy()->isEnabled());
    EXPECT_FALSE(disk().SourcePopup()->isEnabled());
    EXPECT_FALSE(disk().EjectTargetDiskBtn()->isEnabled());
    EXPECT_FALSE(disk().SlotCVolume()->isEnabled());
    EXPECT_TRUE(pressAlertButton(alert, QStringLiteral("OK")));
    EXPECT_EQ(findOpenAlert(window.get()), nullptr);
    EXPECT_EQ(window->tbDeviceViewCtrl()->tbDevicePopup()->currentIndex(), 1) << "the choice stays selected";
}

TEST_F(MainWindowSelectionTest, AnEnclosureWithARaidSetIsRefusedUntilAnotherIsAccepted) {
    Result<std::unique_ptr<IORegistryTree>> tree = RegistrySnapshot::load(world / "registry.json");
    ASSERT_TRUE(tree) << tree.error();
    // Slot-A's disk: the mark stays hidden there while it is the source, but the enclosure is refused.
    IORegistryEntry* raid = RegistryEditing::mediumOf(*tree.value()->root, "/dev/disk4");
    ASSERT_NE(raid, nullptr);
    raid->properties["RAID"] = IORegistryValue{true};
    ASSERT_FALSE(RegistrySnapshot::save(*tree.value(), world / "registry.json"));

    start();
    pickEnclosure(1);
    QMessageBox* alert = waitForAlert(window.get());
    ASSERT_NE(alert, nullptr);
    // With no startup disk in the enclosure, the RAID set is the reason that is named.
    EXPECT_EQ(alert->informativeText(), "This device cannot be selected, because it includes a RAID set.");
    EXPECT_TRUE(disk().SourcePopup()->isEnabled()) << "only the startup disk locks the panel";
    EXPECT_FALSE(window->ActionViewCtrl()->StartBtn()->isEnabled());
    EXPECT_TRUE(pressAlertButton(alert, QStringLiteral("OK")));
}

TEST_F(MainWindowSelectionTest, AnEnclosureThatIsNotAuthorizedSaysSoOnceNothingRefusedIt) {
    // No RAID mark is set, so nothing refuses the enclosure and the notice about its authorization
    // gets its turn.
    markEnclosureUnauthorized(false);
    start();
    pickEnclosure(1);
    EXPECT_EQ(window->currentLayout(), 1);
    EXPECT_EQ(disk().SlotB(), "Alpha") << "the bays a world gives are shown as always";
    QMessageBox* alert = waitForAlert(window.get());
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), "Infomation");
    EXPECT_EQ(alertText(alert),
              "Ulvane Quad Bay is connected but not authorized yet. Approve it in the desktop's Thunderbolt "
              "settings or with `boltctl authorize`, then choose it again.");
    EXPECT_TRUE(window->ActionViewCtrl()->StartBtn()->isEnabled()) << "it tells, it does not refuse";
    EXPECT_TRUE(pressAlertButton(alert, QStringLiteral("OK")));
    EXPECT_EQ(findOpenAlert(window.get()), nullptr);
}

TEST_F(MainWindowSelectionTest, ARefusalOfAnEnclosureThatIsNotAuthorizedIsTheOnlyAlert) {
    // Gives the enclosure both conditions at once: it is not authorized, and Slot-A's disk is a
    // RAID member.
    markEnclosureUnauthorized(true);
    start();
    pickEnclosure(1);
    QMessageBox* alert = waitForAlert(window.get());
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->informativeText(), "This device cannot be selected, because it includes a RAID set.");
    EXPECT_TRUE(pressAlertButton(alert, QStringLiteral("OK")));
    // Checked after the first alert is gone, so a notice that had merely waited behind the refusal
    // would be found here.
    EXPECT_EQ(findOpenAlert(window.get()), nullptr);
}

TEST_F(MainWindowSelectionTest, HotPlugAndVolumeEventsRescanHalfASecondLater) {
    start();
    pickEnclosure(1);
    ASSERT_EQ(window->currentLayout(), 1);

    // During a run a volume event is dropped and an enclosure event waits for the run's end.
    window->ActionViewCtrl()->setIsDuplicating(true);
    // Volume events and enclosure events come through two separate centres, and the window has to
    // listen to both.
    machine->volumeCenter.postNotificationName(MainWindow::kDidMountNotification);
    machine->center.postNotificationName("TBDeviceAttached");
    machine->center.postNotificationName("TBDeviceDeattached");
    bool waited = false;
    // 800 ms is longer than the half second a rescan takes to come, so a layout that is still 1
    // shows that none was set off during the run.
    QTimer::singleShot(800, window.get(), [&] { waited = true; });
    ASSERT_TRUE(processEventsUntil([&] { return waited; }));
    EXPECT_EQ(window->currentLayout(), 1);

    // With the flag up, this call cancels instead of starting a copy. The end of the run releases
    // the enclosure events that were held back.
    inside(*window).doDuplicate(); // the run is cancelled
    EXPECT_EQ(window->currentLayout(), 1) << "the rescan comes half a second later";
    ASSERT_TRUE(processEventsUntil([&] { return window->currentLayout() == 0; }));
    EXPECT_EQ(window->tbDeviceViewCtrl()->tbDevicePopup()->currentIndex(), 0);
    EXPECT_EQ(window->tbDeviceViewCtrl()->tbDevicePopup()->count(), 2);
    // A rescan leaves "None" here, unlike the choice of the placeholder, which puts back the title
    // "Source Disk (Slot-A)".
    EXPECT_EQ(disk().Source(), "None");

    // The flag must be down for the second half, because a volume event during a run is dropped.
    window->ActionViewCtrl()->setIsDuplicating(false);
    pickEnclosure(1);
    // Outside a run, a volume event is enough for a rescan, with no enclosure event beside it.
    machine->volumeCenter.postNotificationName(MainWindow::kDidUnmountNotification);
    ASSERT_TRUE(processEventsUntil([&] { return window->currentLayout() == 0; }));
}

TEST_F(MainWindowSelectionTest, ProgressAndMessageEventsReachTheWindowInOrder) {
    start();
    // Brings up the run's layout directly, so that messages and progress have a place to appear
    // without a copy being started.
    inside(*window).displayDialog(2, false);
    EventCenter& worker = inside(*window).copyWorkerCenter();
    worker.postNotificationName("FileCopyMessage", {{"MessageInfo", std::string("Duplicating /a")}});
    worker.postNotificationName("FileProgress", {{"FileProgress", 40.0f}});
    // The key in the payload is spelled differently from the event's name. It has to match what
    // the window looks up, or the value checked below would not arrive.
    worker.postNotificationName("TotalProgress", {{"TotalProrgress", 0.25f}});
    // Worker events reach the window through the main queue.
    EXPECT_EQ(inside(*window).messageText()->text(), "");
    // Nothing has changed before this point: posting only queues the events, and draining the
    // queue delivers them in the order they were posted.
    drainQueue();
    EXPECT_EQ(inside(*window).messageText()->text(), "Duplicating /a");
    // 40 and 0.25 are exact both as float and as double, so comparing for equality is sound. A
    // value such as 0.1f would differ from 0.1 once widened.
    EXPECT_EQ(inside(*window).fileProgress()->doubleValue(), 40.0);
    EXPECT_EQ(inside(*window).totalProgress()->doubleValue(), 0.25);

    // A file that could not be copied is not shown, whatever its wording; the start of a verification is.
    const auto failure = [&](const std::string& text) {
        // The failure is marked by its kind, not by its text. That is why both wordings below are
        // held back from the message line, although they still go into the log.
        worker.postNotificationName(
            "FileCopyMessage",
            {{"MessageInfo", text}, {FileCopy::kMessageKindKey, std::string(FileCopy::kCopyFailureKind)}});
        drainQueue();
    };
    failure("Can`t Duplicate /a to /Volumes/Alpha");
    EXPECT_EQ(inside(*window).messageText()->text(), "Duplicating /a");
    failure("Could not copy /b to /Volumes/Alpha");
    EXPECT_EQ(inside(*window).messageText()->text(), "Duplicating /a");
    worker.postNotificationName("FileCopyMessage", {{"MessageInfo", std::string("Verifying File ...")}});
    drainQueue();
    EXPECT_EQ(inside(*window).messageText()->text(), "Verifying File ...");
    worker.postNotificationName("FileCopyMessage",
                                {{"MessageInfo", std::string("Verifying File ... Succeeded")}});
    drainQueue();
    EXPECT_EQ(inside(*window).messageText()->text(), "Verifying File ... Succeeded");

    machine->center.postNotificationName("DiskMessage",
                                         {{"DiskMsgInfo", std::string("Eject /Volumes/Alpha")}});
    EXPECT_EQ(inside(*window).messageText()->text(), "Eject /Volumes/Alpha")
        << "disk messages come on the main thread";
    // Differs from the event posted at the beginning only in its lower-case letters, and must
    // leave the bar at 40.
    inside(*window).copyWorkerCenter().postNotificationName("fileprogress", {{"FileProgress", 90.0f}});
    drainQueue();
    EXPECT_EQ(inside(*window).fileProgress()->doubleValue(), 40.0) << "names are compared exactly";

    // The run's log has what was said, without the bare start of a verification.
    const std::string log = readFile(window->logData()->logFilePath());
    for (const char* line :
         {"Duplicating /a", "Can`t Duplicate /a to /Volumes/Alpha", "Could not copy /b to /Volumes/Alpha",
          "Verifying File ... Succeeded", "Eject /Volumes/Alpha"})
        EXPECT_NE(log.find(line), std::string::npos) << line << " in\n" << log;
    std::size_t verifying = 0;
    // Moves on by one character after each match, so that every occurrence in the log is counted.
    // The Succeeded line contains this text itself and accounts for the one expected; a logged
    // bare start would make it 2.
    for (std::size_t at = log.find("Verifying File ..."); at != std::string::npos;
         at = log.find("Verifying File ...", at + 1))
        ++verifying;
    EXPECT_EQ(verifying, 1u) << log;
}

TEST_F(MainWindowSelectionTest, TheVerifyBoxSetsTheCopyEnginesOption) {
    start();
    // Shows the working layout without an enclosure being chosen, since the box is to be clicked
    // there.
    inside(*window).displayDialog(1, false);
    QTest::mouseClick(window->ActionViewCtrl()->VerrifyFileCheckBox(), Qt::LeftButton);
    EXPECT_TRUE(window->fileCopy()->bVerifyFiles());
    // The second click shows that the option follows the box in both directions and does not just
    // stay on.
    QTest::mouseClick(window->ActionViewCtrl()->VerrifyFileCheckBox(), Qt::LeftButton);
    EXPECT_FALSE(window->fileCopy()->bVerifyFiles());
}

// Grabs the working layout on the demo machine; with ULVANE_SCREENSHOT_DIR set the image is kept.
TEST_F(MainWindowSelectionTest, WorkingLayoutOnTheDemoMachineRenders) {
    start();
    pickEnclosure(1);
    // The picture is taken only after the count has ended and its colours are painted; before
    // that, its contents would depend on timing.
    waitForColours();
    const QPixmap shot = window->grab();
    // QPixmap::size counts device pixels while the constants are logical ones, so this comparison
    // expects a display scale of 1.
    EXPECT_EQ(shot.size(),
              QSize(MainWindow::kWindowWidth, MainWindow::kWorkingHeight + inside(*window).chromeHeight()));
    // Without the variable nothing is written and only the size is checked. The folder must
    // already exist, because saving a pixmap does not create it.
    if (const char* out = std::getenv("ULVANE_SCREENSHOT_DIR")) {
        EXPECT_TRUE(shot.save(QStringLiteral("%1/demo-working.png").arg(out)));
    }
}
