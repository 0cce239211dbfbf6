/*
 * Runs whole copies through the main window, from the choice of the enclosure to the closing
 * alert, and checks the files on the volumes, the state of the window and the records in the run's
 * log. A test shapes the volumes first, starts the window on Media, presses the start button and
 * then answers the alerts in the order they come up. A shortage of space is asked about before the
 * run begins, and the closing alert ends it. The same button cancels a run in progress, so the
 * meaning of a click depends on when it comes.
 */
#include "WorkflowFixture.h"

#include "AdditionSettings.h"
#include "ExtensionHidden.h"
#include "PrivateMountNamespace.h"
#include "ManifestHistory.h"
#include "ScopedVariable.h"
#include "TempDir.h"

#include <regex>

#include <sys/mount.h>
#include <sys/stat.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>

#include "Common/ProgressIndicator.h"
#include "OutlineViewController/FileSystemItem.h"
#include "Ulvane_MainWindows/Views/ProgressBarViewController/ProgressBarViewController.h"
#include "Ulvane_MainWindows/Views/FileListViewController/FileListViewController.h"
#include "Ulvane_MainWindows/Views/TBDeviceViewController/TBDeviceViewController.h"
#include "Ulvane_MainWindows/Views/FileListViewController/OutlineViewDataSource.h"

namespace fs = std::filesystem;

namespace {
class MainWindowDuplicateTest : public WorkflowTest {
protected:
    // Slot-D gets a volume of its own, so that a plain run has three destinations.
    void formatSlotD() { worldTool({"eraseDisk", "JHFS+", "Delta", "/dev/disk7"}); }

    // Files and volumes must be in place before this is called, so that the count it waits for
    // covers them. Entry 0 of the enclosure list is the placeholder, so 1 is the first real
    // enclosure.
    void startOnMedia() {
        start();
        pickEnclosure(1);
        settleCount();
    }

    // Runs a copy to Alpha and Delta (Beta has no room) of Media with a large file, until the file has
    // begun; gives the message line of its start.
    QString copyUntilABigFileBegins(std::streamoff size) {
        trimMedia();
        formatSlotD();
        {
            // Seeking to the last byte and writing only that gives a file of exactly the wanted
            // length without writing the rest: for 256 << 20 the one byte goes to offset
            // 268435455. The size must be at least 1. The inner block closes the stream, so the
            // full length is on disk before the window starts.
            std::ofstream big(volume("Media") / "Video" / "big.mov", std::ios::binary);
            big.seekp(size - 1);
            big.put('x');
        }
        startOnMedia();
        clickStart();
        // OK goes on without Beta. Left unanswered, the question would hold the run back and the
        // wait below would time out.
        answerAlert(QStringLiteral("Insufficient Disk Space"), QStringLiteral("OK"));
        const QString bigFile =
            QString::fromStdString("Duplicating " + (volume("Media") / "Video" / "big.mov").string());
        // Waits for the message itself, not for a fixed time, so it does not depend on the
        // machine's speed. EXPECT is used because ASSERT cannot leave a function that returns a
        // value, so a caller carries on even after a timeout here.
        EXPECT_TRUE(processEventsUntil([&] { return inside(*window).messageText()->text() == bigFile; }));
        return bigFile;
    }

    // Runs until the closing alert and answers it; gives its text.
    QString finishRun() {
        QString text;
        answerAlert(QStringLiteral("File Copy Completed"), QStringLiteral("Done"), &text);
        return text;
    }
};
} // namespace

TEST_F(MainWindowDuplicateTest, PlainRunCopiesToThreeDestinationsAndLogsInOrder) {
    trimMedia();
    formatSlotD();
    startOnMedia();
    // A blank Slot-D would tick this box by itself; formatSlotD is what keeps this a run without
    // erasing.
    ASSERT_FALSE(window->ActionViewCtrl()->EraseDiskCheckBox()->isChecked());
    ASSERT_EQ(disk().SlotD(), "Delta");

    clickStart();
    // Layout 2 is the one shown during a run; 0 is the bare chooser and 1 the working layout with
    // an enclosure chosen.
    EXPECT_EQ(window->currentLayout(), 2);
    EXPECT_EQ(window->ActionViewCtrl()->StartBtn()->text(), "Cancel");
    EXPECT_EQ(inside(*window).theBarBtn_Copy()->title(), "Cancel");
    EXPECT_FALSE(disk().SourcePopup()->isEnabled()) << "the disk panel is locked during a run";
    EXPECT_EQ(finishRun(), "All files have been copied successfully.");
    expectIdle();

    for (const char* destination : {"Alpha", "Beta", "Delta"})
        expectCopies(volume("Media"), volume(destination));

    const auto records = logRecords();
    const auto files = regularFiles(volume("Media"));
    // The six records besides the files are the blank opening, the start line, three speed lines
    // and the finish. With 4 files that makes 10: blank at 0, start at 1, files at 2 to 5, speeds
    // at 6 to 8 and the finish at 9.
    ASSERT_EQ(records.size(), files.size() + 6);
    EXPECT_EQ(records.front(), "\n\n");
    EXPECT_EQ(records[1], "Start Duplicating Files from " + volumesRoot() + "/Media to " + volumesRoot() +
                              "/Alpha " + volumesRoot() + "/Beta " + volumesRoot() + "/Delta");
    // A file is logged once however many destinations it goes to, so the count is that of the
    // files and not three times as many.
    EXPECT_EQ(countStarting(records, "Duplicating " + volumesRoot() + "/Media/"), files.size());
    // Each bay's own speed closes the run, bay by bay.
    const std::regex speed(" [0-9.]+ [KMG]?B(ytes)? written in [0-9]+:[0-9]{2} of disk time, [0-9.]+ MB/s");
    const char* bays[] = {"Slot-B:", "Slot-C:", "Slot-D:"};
    for (std::size_t i = 0; i < 3; ++i) {
        // The last record is the finish, so the speed lines sit at size - 4 to size - 2; with 10
        // records these are 6, 7 and 8. The size check above has already made sure that the
        // subtraction cannot wrap around.
        const std::string& line = records[records.size() - 4 + i];
        EXPECT_TRUE(line.starts_with(bays[i]) && std::regex_search(line, speed)) << line;
    }
    EXPECT_EQ(records.back(), "Finish !!!");
}

TEST_F(MainWindowDuplicateTest, WithHashManifestsOnEveryBayGetsAHistoryOfItsCopies) {
    TempDir config;
    // Set before the window starts, so that settings are looked up in an empty folder and not in
    // the user's own. Being declared after the folder, it is destroyed before the folder is.
    ScopedVariable xdg("XDG_CONFIG_HOME", config.path().c_str());
    trimMedia();
    formatSlotD();
    startOnMedia();
    // No settings file: no manifests.
    clickStart();
    EXPECT_EQ(finishRun(), "All files have been copied successfully.");
    for (const char* destination : {"Alpha", "Beta", "Delta"})
        EXPECT_FALSE(fs::exists(volume(destination) / "ascmhl")) << destination;

    // As the File menu's item leaves it; read when the next run starts.
    ASSERT_FALSE(AdditionSettings(AdditionSettings::defaultFile()).setWriteHashManifests(true));
    // The same window runs a second time without a restart, which shows that the setting is read
    // for each run and not just once at startup.
    clickStart();
    EXPECT_EQ(finishRun(), "All files have been copied successfully.");
    const auto files = regularFiles(volume("Media"));
    for (const char* destination : {"Alpha", "Beta", "Delta"}) {
        const auto history = ManifestHistory::read(volume(destination));
        // Must stay an ASSERT: the lines below reach into the history, which is there only if
        // reading succeeded.
        ASSERT_TRUE(history) << history.error();
        // Both runs copied every file, but only the second wrote manifests, so a file counts once.
        EXPECT_EQ(history->files.size(), files.size()) << destination;
        EXPECT_TRUE(history->problems.empty()) << destination;
    }
}

TEST_F(MainWindowDuplicateTest, VerifiedRunLogsEachVerificationResult) {
    trimMedia();
    formatSlotD();
    startOnMedia();
    click(window->ActionViewCtrl()->VerrifyFileCheckBox());
    // Makes sure that the click reached the copy engine; otherwise the counts below would fail
    // without telling why.
    ASSERT_TRUE(window->fileCopy()->bVerifyFiles());

    clickStart();
    EXPECT_EQ(finishRun(), "All files have been copied successfully.");
    const auto records = logRecords();
    const auto files = regularFiles(volume("Media")).size();
    EXPECT_EQ(countStarting(records, "Verifying File ... Succeeded"), files);
    EXPECT_EQ(countStarting(records, "Verifying File ... Failed"), 0u);
    // std::count compares whole records, so it finds only the bare start line. countStarting would
    // also match the lines that end in Succeeded.
    EXPECT_EQ(std::count(records.begin(), records.end(), "Verifying File ..."), 0)
        << "the start of a verification is shown, not logged";
    EXPECT_EQ(records.back(), "Finish !!!");
}

TEST_F(MainWindowDuplicateTest, CancelDuringTheCopyStopsWithoutAlert) {
    // A large file keeps the worker busy long enough to be cancelled midway.
    const QString bigFile = copyUntilABigFileBegins(std::streamoff{1} << 30);
    ASSERT_TRUE(window->fileCopy()->isCopyThreadRunning()) << "the run ended before it could be cancelled";

    // While a run is on, the button reads Cancel, so this second click stops the copy.
    clickStart();
    expectIdle();
    // The worker has to end first; draining the queue then delivers whatever it still posted. In
    // this order a late closing alert or log record would be there for the checks below to catch.
    window->fileCopy()->waitForCopyThreads();
    drainQueue();
    EXPECT_EQ(findOpenAlert(window.get()), nullptr);
    const auto records = logRecords();
    // Guards the index size - 2 below, which would wrap around on a log with fewer than two
    // records.
    ASSERT_GE(records.size(), 2u);
    EXPECT_EQ(records.back(), "User Cancel");
    EXPECT_EQ(QString::fromStdString(records[records.size() - 2]), bigFile);
    EXPECT_EQ(countStarting(logRecords(), "Finish !!!"), 0u);
    EXPECT_EQ(inside(*window).fileProgress()->isVisible(), false);
}

TEST_F(MainWindowDuplicateTest, ARunLocksItsChoicesAndHotPlugWaitsForItsEnd) {
    // Long enough that the plug below comes while it is copied.
    copyUntilABigFileBegins(std::streamoff{256} << 20);

    // The list type is spelled out because the controls have different classes, from which a plain
    // braced list could not deduce one common type.
    for (QWidget* locked : std::initializer_list<QWidget*>{
             window->tbDeviceViewCtrl()->tbDevicePopup(), disk().SourcePopup(), disk().SlotBVolume(),
             disk().EjectSourceDiskBtn(), disk().EjectTargetDiskBtn(),
             window->ActionViewCtrl()->EraseDiskCheckBox(), window->ActionViewCtrl()->FormatTypeComboBox()})
        EXPECT_FALSE(locked->isEnabled()) << locked->objectName().toStdString();
    EXPECT_TRUE(window->ActionViewCtrl()->VerrifyFileCheckBox()->isEnabled());
    // Locked controls are drawn as disabled ones: the name fields in the Disabled group's colours, the
    // tree's rows (tick boxes included) as disabled items.
    const QPalette appPalette = QApplication::palette();
    for (QLineEdit* name : {disk().SlotBVolume(), disk().SlotDVolume()}) {
        // Compared with the application's own palette and not with a fixed colour, so that the
        // check holds under any theme. The Active group stays black for the time when the field is
        // unlocked again.
        EXPECT_EQ(name->palette().color(QPalette::Disabled, QPalette::Text),
                  appPalette.color(QPalette::Disabled, QPalette::Text));
        EXPECT_EQ(name->palette().color(QPalette::Active, QPalette::Text), QColor(Qt::black));
    }
    OutlineViewDataSource& tree = *window->filelistViewCtrl()->dataSource();
    const QModelIndex topRow = tree.index(0, 0);
    // Both indexes are used again after the run. That works only because no rescan has come by
    // then: a plain QModelIndex does not outlive a reset of its model.
    const QModelIndex firstEntry = tree.indexOf(tree.root()->childAtIndex(0));
    for (const QModelIndex& row : {topRow, firstEntry})
        EXPECT_FALSE(tree.flags(row) & (Qt::ItemIsEnabled | Qt::ItemIsUserCheckable));
    // The list can still be looked through: a branch opens.
    QTreeView* view = window->filelistViewCtrl()->sourceFileListView();
    const QRect topRect = view->visualRect(topRow);
    ASSERT_FALSE(view->isExpanded(topRow));
    // The branch arrow is drawn in the indentation to the left of the row's own rectangle. Half an
    // indentation before its left edge hits the middle of the arrow: with the edge at 20 and an
    // indentation of 20, the click lands at 10.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      QPoint(topRect.x() - view->indentation() / 2, topRect.center().y()));
    EXPECT_TRUE(view->isExpanded(topRow));

    worldPlug(world / "Plugs" / "second-enclosure.json");
    machine->volumeCenter.postNotificationName(MainWindow::kDidRenameVolumeNotification);

    // finishRun is not used here because the alert has to stay open while the state beneath it is
    // checked.
    QMessageBox* closing = waitForAlert(window.get());
    ASSERT_NE(closing, nullptr);
    ASSERT_EQ(closing->text(), "File Copy Completed");
    EXPECT_EQ(closing->informativeText(), "All files have been copied successfully.");
    // The rescan the plug asked for falls due under the alert, which is answered later: it waits.
    bool pastDue = false;
    // Longer than the half second after which a rescan follows its event, so a rescan that did not
    // wait for the alert would have shown by then.
    machine->queue.postDelayed(std::chrono::milliseconds(600), [&] { pastDue = true; });
    ASSERT_TRUE(processEventsUntil([&] { return pastDue; }));
    EXPECT_EQ(window->currentLayout(), 1) << "the window stays as the run left it";
    EXPECT_EQ(window->tbDeviceViewCtrl()->tbDevicePopup()->count(), 2);
    EXPECT_EQ(window->tbDeviceViewCtrl()->tbDevicePopup()->currentIndex(), 1) << "no rescan yet";
    EXPECT_EQ(disk().Source(), "Media");
    for (const char* destination : {"Alpha", "Delta"})
        expectCopies(volume("Media"), volume(destination));
    for (QLineEdit* name : {disk().SlotBVolume(), disk().SlotDVolume()}) {
        EXPECT_TRUE(name->isEnabled());
        EXPECT_EQ(name->palette().color(QPalette::Active, QPalette::Text), QColor(Qt::black));
    }
    EXPECT_TRUE(tree.flags(topRow) & Qt::ItemIsEnabled);
    EXPECT_TRUE(tree.flags(firstEntry) & Qt::ItemIsUserCheckable);
    ASSERT_TRUE(pressAlertButton(closing, QStringLiteral("Done")));

    // Once the alert is answered, the enclosure that came during the run is found.
    ASSERT_TRUE(processEventsUntil([&] { return window->currentLayout() == 0; }));
    // The placeholder and two enclosures; before the rescan the list still had 2 entries.
    EXPECT_EQ(window->tbDeviceViewCtrl()->tbDevicePopup()->count(), 3);
}

TEST_F(MainWindowDuplicateTest, TheCopyLeavesOutWhatTheListLeavesOut) {
    trimMedia();
    formatSlotD();
    const fs::path hidden = volume("Media") / "Video" / "hidden.mov";
    writeFile(hidden, "not listed");
    if (!markExtensionHidden(hidden))
        GTEST_SKIP() << "this file system takes no user attributes";
    // Starting at -1 takes the hidden file off again, since the loop counts it like any other name
    // without a leading dot: with 5 such files in all, the result is 4. The conditional applies to
    // the whole && expression, so directories and dot files add 0.
    std::int64_t listed = -1; // every file but the hidden one
    for (const auto& entry : fs::recursive_directory_iterator(volume("Media")))
        listed += !entry.is_directory() && entry.path().filename().string().front() != '.' ? 1 : 0;
    start();
    pickEnclosure(1);
    // Waits for the exact number, so a list that settles on a total including the hidden file
    // fails here, before anything is copied.
    ASSERT_TRUE(processEventsUntil([&] { return window->filelistViewCtrl()->totalFiles() == listed; }));
    window->setTargetDiskInfoColor();
    drainQueue();
    clickStart();
    EXPECT_EQ(finishRun(), "All files have been copied successfully.");
    // The run's own start line begins with "Start", so it is not counted among the files.
    EXPECT_EQ(countStarting(logRecords(), "Duplicating "), static_cast<std::size_t>(listed));
    EXPECT_FALSE(fs::exists(volume("Alpha") / "Video" / "hidden.mov"));
}

TEST_F(MainWindowDuplicateTest, ASlotADiskWithTwoVolumesShowsListsAndCopiesTheFirst) {
    trimMedia();
    formatSlotD();
    addSecondSlotAVolume();

    startOnMedia();
    // The second volume takes the place after Media, yet the source, the root of the file list and
    // the copy must all stay with the first.
    ASSERT_EQ(disk().SourcePopup()->itemText(1), "Extra") << "both volumes are offered";
    EXPECT_EQ(disk().Source(), "Media");
    EXPECT_EQ(FileSystemItem::repoRoot(), volume("Media").string());
    EXPECT_TRUE(disk().SlotAisSource());
    clickStart();
    EXPECT_EQ(finishRun(), "All files have been copied successfully.");
    expectCopies(volume("Media"), volume("Alpha"));
    EXPECT_FALSE(fs::exists(volume("Alpha") / "only-on-extra.txt"));
}

TEST_F(MainWindowDuplicateTest, AllDestinationsTooSmallRefusesTheRun) {
    formatSlotD();
    {
        // Three terabytes of nothing: larger than every destination.
        std::ofstream huge(volume("Media") / "huge.img", std::ios::binary);
        // The shift is done in std::streamoff because 3 << 40 does not fit an int. The offset is
        // the last byte of a file of 3298534883328 bytes, of which one is written.
        huge.seekp((std::streamoff{3} << 40) - 1);
        huge.put('x');
    }
    startOnMedia();
    ASSERT_TRUE(disk().isOverSize_AllDisks());

    clickStart();
    QString text;
    answerAlert(QStringLiteral("Insufficient Disk Space"), QStringLiteral("OK"), &text);
    EXPECT_EQ(text, "There is insufficient free disk space on the destination drive(s).");
    drainQueue();
    expectIdle();
    EXPECT_FALSE(fs::exists(window->logData()->logFilePath())) << "no run was begun";
}

TEST_F(MainWindowDuplicateTest, SomeDestinationsTooSmallAsksAndGoesOnWithoutThem) {
    // Media is not trimmed here: its full contents are too large for Beta but fit Alpha and Delta.
    formatSlotD();
    startOnMedia();
    ASSERT_TRUE(disk().isOverSize_SlotC());
    ASSERT_FALSE(disk().isOverSize_SlotB());

    clickStart();
    QString text;
    // Cancel is tried before OK because the missing log file proves something only as long as no
    // run has begun in this window.
    answerAlert(QStringLiteral("Insufficient Disk Space"), QStringLiteral("Cancel"), &text);
    EXPECT_EQ(text, "There is insufficient free disk space on the destination drive(s) Beta.\n\n"
                    "Press OK to continue duplicating to the remaining drive(s).");
    drainQueue();
    expectIdle();
    EXPECT_FALSE(fs::exists(window->logData()->logFilePath())) << "Cancel begins nothing";

    clickStart();
    answerAlert(QStringLiteral("Insufficient Disk Space"), QStringLiteral("OK"));
    EXPECT_EQ(finishRun(), "All files have been copied successfully.");
    expectCopies(volume("Media"), volume("Alpha"));
    expectCopies(volume("Media"), volume("Delta"));
    EXPECT_FALSE(fs::exists(volume("Beta") / "Video"));
    // Record 0 is the blank opening, so 1 is the start line; it names only the destinations that
    // were kept.
    EXPECT_EQ(logRecords()[1], "Start Duplicating Files from " + volumesRoot() + "/Media to " +
                                   volumesRoot() + "/Alpha " + volumesRoot() + "/Delta");
}

TEST_F(MainWindowDuplicateTest, UnreadableSourceFileEndsWithTheHonestAlert) {
    trimMedia();
    formatSlotD();
    // A pipe is no file that can be copied, even for a user who may read everything.
    ASSERT_EQ(::mkfifo((volume("Media") / "Documents" / "pipe").c_str(), 0644), 0);
    startOnMedia();

    clickStart();
    // The closing alert has the same title as after a full success, so only its text tells the two
    // apart. One file that fails does not end the run: the others are still copied and the log
    // still closes with its finish record.
    const QString text = finishRun();
    EXPECT_FALSE(text.contains("successfully")) << text.toStdString();
    EXPECT_TRUE(text.contains("1 file was not copied completely")) << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromStdString(window->logData()->logFilePath())))
        << text.toStdString();
    expectCopies(volume("Media"), volume("Alpha"));
    EXPECT_EQ(logRecords().back(), "Finish !!!");
}

TEST_F(MainWindowDuplicateTest, ADestinationThatIsTheSourceThroughABindMountIsRefused) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "bind mounts need root";
    // Holds the bind mount made below in a mount namespace of its own, so that it does not show in
    // the rest of the system.
    PrivateMountNamespace mounts;
    if (mounts.unusable())
        GTEST_SKIP() << *mounts.unusable();
    trimMedia();
    formatSlotD();
    startOnMedia();
    // Taken before the mount and compared after the refusal, to show that the source was left as
    // it was.
    const auto before = regularFiles(volume("Media"));
    // Delta's mount point shows a folder of the source from now on.
    ASSERT_EQ(
        ::mount((volume("Media") / "Video").c_str(), volume("Delta").c_str(), nullptr, MS_BIND, nullptr), 0);

    // By their paths, Media and Delta still look like separate volumes, and the mount came after
    // the window had counted. The overlap therefore has to be found at the start of the run.
    clickStart();
    QString text;
    answerAlert(QStringLiteral("Warning"), QStringLiteral("OK"), &text);
    const std::string refusal = "The destination " + volume("Delta").string() +
                                " and the source contain one another: nothing was copied.";
    // Where the alert breaks its lines is not part of the check, so line breaks are turned back
    // into spaces. The log below has the same sentence unbroken.
    EXPECT_EQ(text.replace(QLatin1Char('\n'), QLatin1Char(' ')).toStdString(), refusal)
        << "wrapped to fit the alert";
    expectIdle();
    EXPECT_EQ(regularFiles(volume("Media")), before);
    EXPECT_FALSE(fs::exists(volume("Alpha") / "Video")) << "nothing was copied to the other destinations";
    EXPECT_EQ(logRecords().back(), refusal);
    ::umount2(volume("Delta").c_str(), MNT_DETACH);
}
