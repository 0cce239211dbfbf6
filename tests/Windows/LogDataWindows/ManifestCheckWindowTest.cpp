/*
 * Checks a folder standing in for a disk against the manifest history stored on it, through the
 * window that shows the result. The fixture writes two files and a first manifest generation, and
 * each test then changes the disk or leaves it intact before starting a check. Checks run while
 * the event loop turns, so outcome() connects to checkFinished and processes events until the
 * verdict arrives. The report and the status text are read only after that.
 */
#include "LogDataWindows/ManifestCheckWindow.h"
#include "LogDataWindows/LogDataWindows.h"

#include "ManifestHistory.h"

#include "ManifestTrees.h"
#include "Qt/QtTestApp.h"
#include "TempDir.h"

#include <QFileDialog>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {
class ManifestCheckWindowTest : public ::testing::Test {
protected:
    ManifestCheckWindowTest() {
        qtTestApp();
        settings.documentsFolder = (tmp / "Documents").string();
        fs::create_directories(settings.documentsFolder);
        writeFile(disk / "A001/clip.mov", patternBytes(3 << 20, 1));
        writeFile(disk / "A001/notes.txt", "notes");
        ManifestGeneration generation(ManifestHistory::creatorNow());
        addTree(generation, disk);
        // The files have to be in place before addTree reads them, and the manifest is written
        // last. A gtest ASSERT cannot be used in a constructor, so a failure is thrown and the
        // test body never runs.
        if (!ManifestHistory::writeGeneration(disk, generation))
            throw std::runtime_error("cannot write the manifest");
    }

    // Waits for the window's outcome; whether every file matched.
    static std::optional<bool> outcome(ManifestCheckWindow& window) {
        // Stays empty if no verdict comes. An empty value equals neither true nor false, so a
        // check that never reports cannot pass for a mismatch.
        std::optional<bool> allMatch;
        QObject::connect(&window, &ManifestCheckWindow::checkFinished, &window,
                         [&](bool all) { allMatch = all; });
        if (!window.isChecking())
            return std::nullopt; // finished before the connection: the test would wait forever
        processEventsUntil([&] { return allMatch.has_value(); });
        return allMatch;
    }

    TempDir tmp;
    // Built from tmp, so it has to be declared after it: members are initialised in the order of
    // their declaration.
    fs::path disk = tmp / "Card";
    MachineSettings settings;
};
} // namespace

TEST_F(ManifestCheckWindowTest, TheLogBrowsersChooserOpensAWindowThatFindsTheDiskIntact) {
    LogDataWindows logs(settings);
    logs.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&logs));
    EXPECT_EQ(logs.checkDiskButton()->text(), QStringLiteral("Check Disk Against Its Manifest…"));
    logs.checkDiskButton()->click();
    // The chooser can be looked up straight after the click only because it opens without
    // blocking.
    auto* chooser = logs.findChild<QFileDialog*>();
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(chooser->windowModality(), Qt::WindowModal);
    EXPECT_EQ(chooser->fileMode(), QFileDialog::Directory);
    // Sends the signal the chooser gives when the user picks a folder, so the dialog need not be
    // operated.
    emit chooser->fileSelected(QString::fromStdString(disk.string()));

    auto* window = logs.findChild<ManifestCheckWindow*>();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isWindow());
    EXPECT_EQ(outcome(*window), true);
    EXPECT_EQ(window->textView()->toPlainText().toStdString(),
              "2 of 2 listed files match (generation 1 of 1): 0 changed, 0 missing, 0 unreadable, 0 new, 0 "
              "manifest "
              "problems\n");
    EXPECT_EQ(window->statusLabel()->text(), QStringLiteral("Every listed file matches."));
}

TEST_F(ManifestCheckWindowTest, ARemovedFileAndAFolderWithoutHistoryAreShownAsNoMatch) {
    fs::remove(disk / "A001/notes.txt");
    LogDataWindows logs(settings);
    ManifestCheckWindow* window = logs.checkDisk(disk.string());
    EXPECT_EQ(outcome(*window), false);
    EXPECT_EQ(
        window->textView()->toPlainText().toStdString(),
        "missing: A001/notes.txt\n1 of 2 listed files match (generation 1 of 1): 0 changed, 1 missing, 0 "
        "unreadable, 0 new, 0 manifest problems\n");
    EXPECT_EQ(window->statusLabel()->text(), QStringLiteral("The disk does not match its manifest."));

    // The temporary folder has no history of its own, though Card inside it has one: the check
    // does not look for a history in subfolders. The result is still a verdict of false, not a
    // missing one.
    ManifestCheckWindow* none = logs.checkDisk(tmp.path().string());
    EXPECT_EQ(outcome(*none), false);
    EXPECT_EQ(none->textView()->toPlainText().toStdString(),
              tmp.path().string() + " holds no manifest history (no ascmhl/ascmhl_chain.xml)");
}

TEST_F(ManifestCheckWindowTest, AWindowClosedDuringItsCheckIsDeletedWithIt) {
    // 64 MiB of data is there to keep the check busy, so that close() comes while it is still
    // running. The second generation is written so that the manifest lists this file too.
    writeFile(disk / "big.bin", patternBytes(64 << 20, 2));
    ManifestGeneration generation(ManifestHistory::creatorNow());
    addTree(generation, disk);
    ASSERT_TRUE(ManifestHistory::writeGeneration(disk, generation));
    LogDataWindows logs(settings);
    // QPointer turns null when the window is deleted; a plain pointer would dangle and could not
    // show it.
    QPointer<ManifestCheckWindow> window = logs.checkDisk(disk.string());
    window->close();
    EXPECT_TRUE(processEventsUntil([&] { return window.isNull(); })) << "closed windows are deleted";
}
