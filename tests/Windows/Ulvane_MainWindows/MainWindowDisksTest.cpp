/*
 * Drives the main window through erase, copy and eject runs on a demo world, then checks the
 * alerts, the volumes left on disk and the log records. A test changes the world's files or the
 * machine's settings before start(), because the window's first scan reads them. It then picks an
 * enclosure, lets the file count settle, clicks Start and answers the alerts in the order they
 * appear: refusals and space notices first, then the erase question, then the result. Until the
 * erase question gets its OK, no disk may change and no log may exist.
 */
#include "WorkflowFixture.h"

#include <fstream>

#include <QApplication>

#include "Common/ProgressIndicator.h"

namespace fs = std::filesystem;

namespace {
// Adds the common start of an erase run, and a check that no erase took place, to the shared
// workflow steps.
class MainWindowDisksTest : public WorkflowTest {
protected:
    // Media trimmed, the enclosure chosen; Slot-D is blank, so the erase box is ticked by itself.
    void startErasing() {
        // The full Media doesn't fit on Slot-C's Beta. Trimmed before the start, it fits, and all
        // three destination bays take part in the run.
        trimMedia();
        start();
        pickEnclosure(1);
        settleCount();
        ASSERT_TRUE(window->ActionViewCtrl()->EraseDiskCheckBox()->isChecked());
        window->ActionViewCtrl()->FormatTypeComboBox()->setCurrentText(QStringLiteral("APFS"));
    }

    // Replaces the text by key presses, so the field reacts as it does to a user. An empty name
    // types nothing after the Backspace and leaves the field empty. A failed assertion here ends
    // only this helper, not the test that called it.
    void typeName(QLineEdit* field, const QString& name) {
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, name);
        ASSERT_EQ(field->text(), name);
    }

    // Existence alone proves nothing, since an erased Alpha can come back under the same name; its
    // old content has to be there too.
    bool alphaUntouched() const { return fs::exists(volume("Alpha")) && !fs::is_empty(volume("Alpha")); }
};
} // namespace

TEST_F(MainWindowDisksTest, EraseThenCopyAsksFirstAndCopiesToTheNewNames) {
    startErasing();
    typeName(disk().SlotCVolume(), QStringLiteral("Backup"));
    clickStart();
    EXPECT_TRUE(alphaUntouched()) << "nothing is erased before the answer";
    // The question comes first, in the working layout; the run begins only on OK.
    EXPECT_EQ(window->currentLayout(), 1);
    // The run's state, the button's title and the log file are all checked while the question is
    // still open, since each of them would change if the run began too early.
    EXPECT_FALSE(window->ActionViewCtrl()->isErasing());
    EXPECT_EQ(window->ActionViewCtrl()->StartBtn()->text(), "Start");
    EXPECT_FALSE(fs::exists(window->logData()->logFilePath())) << "no log before the answer";

    QString question;
    answerAlert(QStringLiteral("Erase Destination Disks"), QStringLiteral("OK"), &question);
    EXPECT_TRUE(question.contains("Everything on them will be lost")) << question.toStdString();
    // Only Slot-C's name was edited. Slot-B therefore keeps the name of its present volume, and
    // the blank Slot-D gets "Untitled".
    for (const char* named : {"Slot-B: Alpha", "becomes \"Alpha\"", "Slot-C: Beta", "becomes \"Backup\"",
                              "Slot-D: Unformatted", "becomes \"Untitled\"", "MD2A3KQF", "FM64-000917"})
        EXPECT_TRUE(question.contains(QLatin1String(named))) << named << "\n" << question.toStdString();
    EXPECT_FALSE(question.contains("Slot-A")) << "the source is not erased";

    answerAlert(QStringLiteral("File Copy Completed"), QStringLiteral("Done"));
    expectIdle();
    for (const char* name : {"Alpha", "Backup", "Untitled"})
        expectCopies(volume("Media"), volume(name));
    // Slot-C's disk now carries the volume Backup, so nothing may be left mounted under its former
    // name.
    EXPECT_FALSE(fs::exists(volume("Beta")));
    EXPECT_FALSE(fs::exists(volume("Alpha") / "Old Backup")) << "Alpha was erased before the copy";

    const auto records = logRecords();
    const std::string v = volumesRoot();
    // Records 0 to 4 are read by index below and the closing record makes six, so a shorter log
    // has to stop the test here.
    ASSERT_GE(records.size(), 6u);
    EXPECT_EQ(records[0], "\n\n");
    // The erases are logged in bay order, before the copy. A disk that holds a volume is named by
    // its partition, such as disk5s2, and the blank one by the whole disk, disk7.
    EXPECT_EQ(records[1], "Erasing /dev/disk5s2 & Mount to " + v + "/Alpha");
    EXPECT_EQ(records[2], "Erasing /dev/disk6s2 & Mount to " + v + "/Backup");
    EXPECT_EQ(records[3], "Erasing /dev/disk7 & Mount to " + v + "/Untitled")
        << "a blank disk is erased whole";
    EXPECT_EQ(records[4], "Start Duplicating Files from " + v + "/Media to " + v + "/Alpha " + v +
                              "/Backup " + v + "/Untitled");
    EXPECT_EQ(records.back(), "Finish !!!");
}

TEST_F(MainWindowDisksTest, RefusedNameOrCancelledQuestionErasesNothing) {
    startErasing();
    // The name becomes a folder below the volumes root. "a/b" or ".." would lead to another place,
    // and an empty name would mean the root itself.
    for (const QString& bad : {QStringLiteral("a/b"), QStringLiteral(".."), QString()}) {
        typeName(disk().SlotCVolume(), bad);
        clickStart();
        QString text;
        answerAlert(QStringLiteral("Warning"), QStringLiteral("OK"), &text);
        EXPECT_TRUE(text.contains("Slot-C")) << text.toStdString();
        expectIdle();
    }
    // With a valid name back in the field, the refusal no longer comes first and the question
    // itself can be cancelled.
    typeName(disk().SlotCVolume(), QStringLiteral("Beta"));
    clickStart();
    answerAlert(QStringLiteral("Erase Destination Disks"), QStringLiteral("Cancel"));
    expectIdle();
    EXPECT_TRUE(alphaUntouched());
    EXPECT_TRUE(fs::exists(volume("Beta")));
    EXPECT_FALSE(fs::exists(window->logData()->logFilePath())) << "an attempt that never began leaves no log";
}

TEST_F(MainWindowDisksTest, EraseLeavesOutTheBaysTheCopyLeavesOut) {
    trimMedia();
    {
        // Larger than Beta even once erased, smaller than Alpha and the blank disk.
        std::ofstream big(volume("Media") / "big.mov", std::ios::binary);
        // Seeking to one byte before 96 MiB and writing a single byte gives a file of 96 *
        // 1,048,576 = 100,663,296 bytes without writing all of them.
        big.seekp((std::streamoff{96} << 20) - 1);
        // The stream closes at the end of this block, so the file has its full size before start()
        // scans the world.
        big.put('x');
    }
    // A file that both an erase and a reformat would remove, so finding it at the end shows that
    // Beta was left alone.
    writeFile(volume("Beta") / "keep.txt", "kept");
    start();
    pickEnclosure(1);
    settleCount();
    ASSERT_TRUE(window->ActionViewCtrl()->EraseDiskCheckBox()->isChecked());
    // The mark arrives through the event loop, so it is waited for. The other two bays are read
    // only after it is there.
    ASSERT_TRUE(processEventsUntil([&] { return disk().isOverSize_SlotC(); }));
    EXPECT_FALSE(disk().isOverSize_SlotB());
    EXPECT_FALSE(disk().isOverSize_SlotD()) << "the blank disk is judged by its size";

    clickStart();
    // OK accepts going on without Slot-C. The erase question comes only after this notice, and has
    // to name the remaining bays alone.
    answerAlert(QStringLiteral("Insufficient Disk Space"), QStringLiteral("OK"));
    QString question;
    answerAlert(QStringLiteral("Erase Destination Disks"), QStringLiteral("OK"), &question);
    EXPECT_FALSE(question.contains("Slot-C")) << question.toStdString();
    answerAlert(QStringLiteral("File Copy Completed"), QStringLiteral("Done"));
    EXPECT_TRUE(fs::exists(volume("Beta") / "keep.txt")) << "Beta is not erased";
    EXPECT_FALSE(fs::exists(volume("Beta") / "big.mov")) << "Beta is not copied to";
    const auto records = logRecords();
    EXPECT_EQ(countStarting(records, "Erasing"), 2u);
    // Alpha is followed directly by Untitled in the expected text, so a Beta listed between them
    // would break the match.
    EXPECT_EQ(countStarting(records, "Start Duplicating Files from " + volumesRoot() + "/Media to " +
                                         volumesRoot() + "/Alpha " + volumesRoot() + "/Untitled"),
              1u);
}

TEST_F(MainWindowDisksTest, UntickedEraseHoldsAndACopyLeavesTheBlankDiskOut) {
    trimMedia();
    start();
    pickEnclosure(1);
    settleCount();
    QCheckBox* erase = window->ActionViewCtrl()->EraseDiskCheckBox();
    ASSERT_TRUE(erase->isChecked()) << "a blank disk ticks the erase box";
    click(erase);
    // Anything queued by the click that could tick the box again has run before the box is read.
    drainQueue();
    EXPECT_FALSE(erase->isChecked()) << "the user's untick holds";

    clickStart();
    // The note was in the message line at the start; the closing alert keeps its text and adds it.
    QString text;
    answerAlert(QStringLiteral("File Copy Completed"), QStringLiteral("Done"), &text);
    const std::string note =
        "Slot-D holds a blank disk and is left out: tick \"Erase destination disk(s)\" to copy onto it.";
    // The closing alert is the usual success text, an empty line and then the note. The log has to
    // hold the same note once.
    EXPECT_EQ(text.toStdString(), "All files have been copied successfully.\n\n" + note);
    EXPECT_FALSE(erase->isChecked());
    expectCopies(volume("Media"), volume("Alpha"));
    const auto records = logRecords();
    EXPECT_EQ(countStarting(records, "Erasing"), 0u);
    EXPECT_EQ(countStarting(records, note), 1u);
}

TEST_F(MainWindowDisksTest, FailedEraseStopsTheRunBeforeAnyCopy) {
    startErasing();
    // The world's disk utility refuses a name that another volume is mounted under.
    typeName(disk().SlotCVolume(), QStringLiteral("Travel"));
    clickStart();
    answerAlert(QStringLiteral("Erase Destination Disks"), QStringLiteral("OK"));
    QString text;
    answerAlert(QStringLiteral("Erase Failed"), QStringLiteral("OK"), &text);
    EXPECT_TRUE(text.contains("Slot-C")) << text.toStdString();
    EXPECT_TRUE(text.contains("FM64-000917")) << text.toStdString();
    EXPECT_TRUE(text.contains("Travel")) << text.toStdString();
    expectIdle();

    const auto records = logRecords();
    EXPECT_EQ(countStarting(records, "Erase failed: "), 1u);
    EXPECT_EQ(countStarting(records, "Start Duplicating"), 0u);
    // The bays are erased in the order B, C, D. A failure at Slot-C must therefore leave Slot-D
    // blank, with no Untitled volume.
    EXPECT_FALSE(fs::exists(volume("Untitled"))) << "no disk after the failed one is erased";
    EXPECT_FALSE(fs::exists(volume("Alpha") / "Video")) << "nothing was copied";
}

TEST_F(MainWindowDisksTest, EnterOrEscapeOnTheQuestionErasesNothing) {
    startErasing();
    // Return is the key of the main block and Enter that of the number pad. Qt reports them as
    // different keys, so both are tried.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        // The Enter meant for the name field just edited, or a stray one, reaches the question.
        typeName(disk().SlotCVolume(), QStringLiteral("Backup"));
        clickStart();
        QMessageBox* box = waitForAlert(window.get());
        ASSERT_NE(box, nullptr);
        ASSERT_EQ(box->text(), "Erase Destination Disks");
        // Enter presses the default button, so Cancel has to be the default for a stray key to do
        // no harm.
        EXPECT_EQ(box->defaultButton()->text(), "Cancel");
        QWidget* focused = QApplication::focusWidget();
        // The key goes to the focused widget only when that lies inside the box. With the focus
        // elsewhere, or nowhere, the box itself gets it.
        QTest::keyClick(focused && box->isAncestorOf(focused) ? focused : box, key);
        ASSERT_TRUE(processEventsUntil([&] { return findOpenAlert(window.get()) == nullptr; }));
        // A run wrongly begun by the key could still be waiting in the queue; it has to show
        // itself before the idle state is checked.
        drainQueue();
        expectIdle();
        EXPECT_TRUE(alphaUntouched());
        EXPECT_TRUE(fs::exists(volume("Beta")));
        EXPECT_FALSE(fs::exists(volume("Untitled")));
        EXPECT_FALSE(fs::exists(window->logData()->logFilePath())) << "nothing began, so no log";
    }
}

TEST_F(MainWindowDisksTest, TheQuestionNamesTheSourcesDiskAndTheRunLeavesItOut) {
    trimMedia();
    // Puts the volume Extra on the disk that already holds Media, so that one disk carries both
    // the source and another volume.
    addSecondSlotAVolume();
    start();
    pickEnclosure(1);
    pickSource(QStringLiteral("Extra"));
    settleCount();
    // The bay shows Media, which is not the chosen source, so it looks like a destination. The
    // protection therefore has to go by the disk and not by the volume shown.
    ASSERT_FALSE(disk().SlotAisSource()) << "Slot-A, holding Media, is shown as a destination";
    ASSERT_TRUE(window->ActionViewCtrl()->EraseDiskCheckBox()->isChecked());
    clickStart();
    QString question;
    answerAlert(QStringLiteral("Erase Destination Disks"), QStringLiteral("OK"), &question);
    const std::string refusal =
        "Slot-A holds the source volume " + volumesRoot() + "/Extra; it will not be erased.";
    EXPECT_TRUE(question.contains(QString::fromStdString(refusal))) << question.toStdString();
    EXPECT_FALSE(question.contains("Slot-A: Media")) << question.toStdString();
    for (const char* named : {"Slot-B: Alpha", "Slot-C: Beta", "Slot-D: Unformatted"})
        EXPECT_TRUE(question.contains(QLatin1String(named))) << named;

    // The other bays are erased and copied to; the source's disk keeps both its volumes.
    answerAlert(QStringLiteral("File Copy Completed"), QStringLiteral("Done"));
    expectIdle();
    for (const char* name : {"Alpha", "Beta", "Untitled"})
        expectCopies(volume("Extra"), volume(name));
    EXPECT_TRUE(fs::exists(volume("Media") / "Documents" / "Notes"));
    EXPECT_FALSE(fs::exists(volume("Media") / "only-on-extra.txt")) << "Slot-A is not copied to";
    const auto records = logRecords();
    // The refusal that the question showed is also logged, once, and the three erases are those of
    // Slot-B, Slot-C and Slot-D.
    EXPECT_EQ(countStarting(records, refusal), 1u);
    EXPECT_EQ(countStarting(records, "Erasing"), 3u);
}

TEST_F(MainWindowDisksTest, DiskSwappedSinceTheChoiceIsNotErased) {
    startErasing();
    const fs::path registry = world / "registry.json";
    // The unchanged registry text: each swap starts from it, and writing it back undoes the swap.
    const std::string chosen = readFile(registry);
    // Slot-C's disk now answers with another serial number.
    auto swapSlotC = [&] {
        std::string snapshot = chosen;
        // Both serial numbers have 11 characters, so nothing else in the file moves. If the old
        // one were absent, find() would give npos and replace() would throw, which fails the test
        // instead of swapping nothing.
        snapshot.replace(snapshot.find("FM64-000917"), 11, "FM64-999999");
        writeFile(registry, snapshot);
    };

    // Swapped before Start: the question says so and offers the others only.
    swapSlotC();
    clickStart();
    QString question;
    // Cancel leaves every disk as it was, so the second half can start from the same state without
    // a new window.
    answerAlert(QStringLiteral("Erase Destination Disks"), QStringLiteral("Cancel"), &question);
    EXPECT_TRUE(question.contains("Slot-C is now another disk")) << question.toStdString();
    EXPECT_TRUE(question.contains("FM64-999999); it will not be erased.")) << question.toStdString();
    EXPECT_FALSE(question.contains("Slot-C: Beta")) << question.toStdString();
    expectIdle();

    // Swapped while the question is open: the check right before the erase stops the run.
    writeFile(registry, chosen);
    clickStart();
    // The box is fetched and held open here, because the swap has to fall between the question and
    // its answer.
    QMessageBox* box = waitForAlert(window.get());
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->informativeText().contains("Slot-C: Beta")) << box->informativeText().toStdString();
    swapSlotC();
    ASSERT_TRUE(pressAlertButton(box, QStringLiteral("OK")));
    QString text;
    answerAlert(QStringLiteral("Erase Failed"), QStringLiteral("OK"), &text);
    EXPECT_TRUE(text.contains("another disk")) << text.toStdString();
    EXPECT_TRUE(fs::exists(volume("Beta"))) << "the swapped disk was left alone";
    // Slot-D comes after Slot-C in the erase order, so a run stopped at the swapped disk never
    // reaches it.
    EXPECT_FALSE(fs::exists(volume("Untitled")));
    expectIdle();
}

TEST_F(MainWindowDisksTest, WithoutEnclosureNothingBegins) {
    start();
    // With the erase box ticked, a run that got past the missing enclosure would go on to the
    // erase path.
    window->ActionViewCtrl()->EraseDiskCheckBox()->setChecked(true);
    // The strip's Duplicate does nothing while Start is not offered.
    inside(*window).theBarBtn_Copy()->press();
    drainQueue();
    EXPECT_EQ(findOpenAlert(window.get()), nullptr);
    EXPECT_EQ(window->currentLayout(), 0);

    // Called directly, past the button that is not on offer, so that the method's own check for an
    // enclosure has to answer.
    window->ActionViewCtrl()->Duplicate();
    QString text;
    answerAlert(QStringLiteral("Infomation"), QStringLiteral("OK"), &text);
    EXPECT_EQ(text, "You must select a Ulvane Storage Device first.");
    EXPECT_FALSE(window->ActionViewCtrl()->isErasing());
    EXPECT_FALSE(window->ActionViewCtrl()->isDuplicating());
    EXPECT_EQ(window->ActionViewCtrl()->StartBtn()->text(), "Start");
    EXPECT_EQ(window->currentLayout(), 0);
    EXPECT_FALSE(fs::exists(window->logData()->logFilePath()));
}

TEST_F(MainWindowDisksTest, SourceEjectUnmountsTheChosenVolume) {
    start();
    pickEnclosure(1);
    pickSource(QStringLiteral("Travel"));
    ASSERT_TRUE(disk().EjectSourceDiskBtn()->isEnabled());
    click(disk().EjectSourceDiskBtn());
    EXPECT_FALSE(fs::exists(volume("Travel")));
    // Only the volume picked as the source goes; Media, in the enclosure, stays mounted.
    EXPECT_TRUE(fs::exists(volume("Media")));
    EXPECT_EQ(findOpenAlert(window.get()), nullptr);
    EXPECT_EQ(logRecords().back(), "Eject " + volumesRoot() + "/Travel");
    EXPECT_TRUE(disk().EjectTargetDiskBtn()->isEnabled());
}

TEST_F(MainWindowDisksTest, DestinationEjectCoversBothEnclosures) {
    // Plugged in before start(), so the first scan finds both enclosures. The chooser then counts
    // 3: its placeholder and the two of them.
    worldPlug(world / "Plugs" / "second-enclosure.json");
    start();
    ASSERT_EQ(window->tbDeviceViewCtrl()->tbDevicePopup()->count(), 3);
    pickEnclosure(1);
    // With the home folder as the source, Slot-A is a destination in every enclosure.
    pickSource(QStringLiteral("ada"));
    ASSERT_FALSE(disk().SlotAisSource());
    click(disk().EjectTargetDiskBtn());
    EXPECT_EQ(findOpenAlert(window.get()), nullptr);
    // Gamma belongs to the enclosure that is not picked, so its absence shows that the eject
    // reached beyond the bays on display.
    for (const char* name : {"Media", "Alpha", "Beta", "Gamma"})
        EXPECT_FALSE(fs::exists(volume(name))) << name;
    EXPECT_TRUE(fs::exists(volume("Travel")));
    EXPECT_TRUE(fs::exists(world / "Disks" / "disk9s2")) << "ejected, not deleted";
}

TEST_F(MainWindowDisksTest, OverSizeMarksAreMadeAnewForEachEnclosure) {
    worldPlug(world / "Plugs" / "second-enclosure.json");
    start();
    pickEnclosure(1);
    settleCount();
    ASSERT_TRUE(disk().isOverSize_SlotC()) << "Beta is too small for the whole of Media";

    // The second enclosure's Slot-C is empty: no mark, and nothing refuses the run for it.
    pickEnclosure(2);
    // Results still queued for the first enclosure have run by now, so a late one that marked the
    // new bays would be seen.
    drainQueue();
    EXPECT_FALSE(disk().isOverSize_SlotC());
    EXPECT_FALSE(disk().isOverSize_SlotD());
}

TEST_F(MainWindowDisksTest, FailedEjectIsShownAndChangesNoDisplay) {
    // Written before the start, so that there is a file on Beta to hold open.
    writeFile(volume("Beta") / "held.txt", "in use");
    start();
    pickEnclosure(1);
    // A file held open on Beta makes its disk busy.
    std::ifstream held(volume("Beta") / "held.txt");
    // The stream lives to the end of the test, so the disk stays busy throughout the eject. Had
    // the file not opened, the eject would succeed and the test would prove nothing.
    ASSERT_TRUE(held.is_open());
    click(disk().EjectTargetDiskBtn());
    QString text;
    answerAlert(QStringLiteral("Eject Failed"), QStringLiteral("OK"), &text);
    EXPECT_TRUE(text.contains("Beta")) << text.toStdString();
    // One busy disk doesn't hold back the others: Alpha is gone from the volumes, and the alert
    // names only what failed.
    EXPECT_FALSE(text.contains("Alpha")) << "Alpha was ejected";
    EXPECT_TRUE(fs::exists(volume("Beta")));
    EXPECT_FALSE(fs::exists(volume("Alpha")));
    EXPECT_EQ(disk().SlotC(), "Beta");
    EXPECT_EQ(countStarting(logRecords(), "Eject failed: "), 1u);
    EXPECT_TRUE(disk().EjectTargetDiskBtn()->isEnabled());
}

TEST_F(MainWindowDisksTest, LiveFileSystemsCheckTheNameAgainstTheirLabelRule) {
    // The live machine's format box: names it would shorten are refused before the question.
    ensureMachine().settings.diskTool = MachineSettings::DiskTool::ulvaneDiskutil;
    // Set on the machine before start() builds the window. ext4 is the format selected after the
    // pick, so its label rule is the one applied.
    ensureMachine().settings.formatTypes = {"ext4", "exFAT"};
    trimMedia();
    start();
    pickEnclosure(1);
    settleCount();
    ASSERT_EQ(window->ActionViewCtrl()->FormatTypeComboBox()->currentText(), "ext4");
    // Counted out, this is 9 + 1 + 5 + 2 = 17 bytes, one more than the 16 that the warning names.
    typeName(disk().SlotCVolume(), QStringLiteral("Seventeen bytes!!"));
    clickStart();
    QString text;
    answerAlert(QStringLiteral("Warning"), QStringLiteral("OK"), &text);
    EXPECT_TRUE(text.contains("Slot-C") && text.contains("16 bytes")) << text.toStdString();
    expectIdle();
    EXPECT_TRUE(alphaUntouched());
    EXPECT_EQ(countStarting(logRecords(), "Erasing"), 0u);
}

TEST_F(MainWindowDisksTest, TheFormatBoxOffersOnlyFileSystemsEveryDiskOfTheEnclosureHolds) {
    // Slot-C's disk is some 56 MiB: too small for btrfs and xfs.
    ensureMachine().settings.formatTypes = {"ext4", "btrfs", "xfs"};
    trimMedia();
    start();
    pickEnclosure(1);
    QComboBox* box = window->ActionViewCtrl()->FormatTypeComboBox();
    QStringList offered;
    for (int i = 0; i < box->count(); ++i)
        offered << box->itemText(i);
    // The box holds one choice for all bays, so the smallest disk decides. Comparing the whole
    // list also catches an entry left over from before the pick.
    EXPECT_EQ(offered, QStringList{QStringLiteral("ext4")});
}
