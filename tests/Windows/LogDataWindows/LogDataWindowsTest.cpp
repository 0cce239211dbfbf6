/*
 * Opens the log window on a temporary documents folder and checks the list, the selection, the
 * shown text and the files on disk together. The fixture points the settings at that folder; a
 * test writes its logs, opens the window and then acts through keys, clicks or direct calls. Text
 * is loaded while the event loop runs, so a change of selection is followed by waitUntilLoaded
 * before the text is compared. The list and the files change at once and are checked without
 * waiting.
 */
#include "LogDataWindows/LogDataWindows.h"
#include "LogDataWindows/LogFileDataSource.h"
#include "TouchBar/TouchBarItem.h"
#include "TouchBar/TouchBarStrip.h"

#include "DiagnosticsCapture.h"
#include "Qt/QtTestApp.h"
#include "TempDir.h"

#include <filesystem>

#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {
// The names begin with date and time, so their alphabetical order is also their order in time; the
// window lists them in descending order.
const std::string firstLog = "20240101-090000-Log.txt";
const std::string secondLog = "20240102-080000-Log.txt";
const std::string thirdLog = "20240103-070000-Log.txt";

// The file's own name is part of the text, so showing the wrong log cannot pass by chance. The
// empty lines check that line breaks come through unchanged.
std::string logText(const std::string& name) {
    return "[2024/01/01 09:00:00]: \n\n\n[2024/01/01 09:00:01]: " + name + "\n";
}

class LogDataWindowsTest : public ::testing::Test {
protected:
    // The folder and the settings are members and therefore exist before this body runs. A test
    // that wants another folder changes the settings before it calls openWindow.
    LogDataWindowsTest() {
        qtTestApp();
        settings.documentsFolder = docs.path().string();
    }

    void writeLogs(std::initializer_list<std::string> names) {
        for (const auto& name : names)
            writeFile(docs / name, logText(name));
    }

    // Returns after the first load has ended, so tests begin with the text of the selected log in
    // place. A failed wait is recorded, but the window is still returned.
    std::unique_ptr<LogDataWindows> openWindow() {
        auto window = std::make_unique<LogDataWindows>(settings);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        EXPECT_TRUE(waitUntilLoaded(*window));
        return window;
    }

    // Returns at once when nothing is loading. It is therefore of use after a key press only
    // because the window already counts as loading when the key has been handled.
    static bool waitUntilLoaded(LogDataWindows& window) {
        return QTest::qWaitFor([&] { return !window.isLoadingText(); }, 10000);
    }

    // Reads the names from the data source from top to bottom, not from what the view has drawn.
    static std::vector<std::string> rows(const LogDataWindows& window) {
        std::vector<std::string> names;
        for (int row = 0; row < window.dataSource()->rowCount(); ++row)
            names.push_back(window.dataSource()->fileNameAt(row).toStdString());
        return names;
    }

    // Gives -1 both for no selection and for several selected rows, so a check for a row number
    // also proves that it is the single one selected.
    static int selectedRow(const LogDataWindows& window) {
        const auto selected = window.myLogFileView()->selectionModel()->selectedRows();
        return selected.size() == 1 ? selected.first().row() : -1;
    }

    static std::string shownText(const LogDataWindows& window) {
        return window.myLogFileTextView()->toPlainText().toStdString();
    }

    TempDir docs;
    MachineSettings settings;
};
} // namespace

TEST_F(LogDataWindowsTest, OpensOnTheNewestLogAndListsOnlyLogs) {
    writeLogs({firstLog, thirdLog, secondLog});
    writeFile(docs / "notes.txt", "not a log");
    writeFile(docs / "2023 Log.txt backup", "listed: the name holds Log.txt");
    // Made before the window, because the line with the folder path is written while the window
    // opens.
    DiagnosticsCapture diagnostics;
    auto window = openWindow();

    // Descending order puts the 2024 names before "2023 Log.txt backup", as the fourth character
    // decides.
    EXPECT_EQ(rows(*window),
              (std::vector<std::string>{thirdLog, secondLog, firstLog, "2023 Log.txt backup"}));
    EXPECT_EQ(selectedRow(*window), 0);
    EXPECT_EQ(shownText(*window), logText(thirdLog));
    EXPECT_EQ(diagnostics.lines().front(), "LogDirPath = [" + docs.path().string() + "]");
}

TEST_F(LogDataWindowsTest, ArrowKeysShowTheLogAndDeleteKeyRemovesIt) {
    writeLogs({firstLog, secondLog, thirdLog});
    auto window = openWindow();
    auto* view = window->myLogFileView();
    view->setFocus();

    QTest::keyClick(view, Qt::Key_Down);
    ASSERT_TRUE(waitUntilLoaded(*window));
    EXPECT_EQ(selectedRow(*window), 1);
    EXPECT_EQ(shownText(*window), logText(secondLog));

    QTest::keyClick(view, Qt::Key_Up);
    ASSERT_TRUE(waitUntilLoaded(*window));
    EXPECT_EQ(selectedRow(*window), 0);
    EXPECT_EQ(shownText(*window), logText(thirdLog));

    // The selection goes to row 1, so the deletion that follows has a row above it to fall back
    // to.
    QTest::keyClick(view, Qt::Key_Down);
    ASSERT_TRUE(waitUntilLoaded(*window));
    QTest::keyClick(view, Qt::Key_Backspace);
    EXPECT_FALSE(std::filesystem::exists(docs / secondLog));
    EXPECT_EQ(rows(*window), (std::vector<std::string>{thirdLog, firstLog}));
    EXPECT_EQ(selectedRow(*window), 0) << "the row above the deleted one";
    ASSERT_TRUE(waitUntilLoaded(*window));
    EXPECT_EQ(shownText(*window), logText(thirdLog)) << "the text follows the selection";

    // Row 0 has no row above it, so the selection stays at 0, where the next log has moved up.
    QTest::keyClick(view, Qt::Key_Delete);
    EXPECT_FALSE(std::filesystem::exists(docs / thirdLog));
    EXPECT_EQ(rows(*window), std::vector<std::string>{firstLog});
    EXPECT_EQ(selectedRow(*window), 0) << "after the first row, the new first row";
    ASSERT_TRUE(waitUntilLoaded(*window));
    EXPECT_EQ(shownText(*window), logText(firstLog));

    // This deletes the last log, after which there is no row to select and the text has to be
    // emptied as well.
    QTest::keyClick(view, Qt::Key_Delete);
    EXPECT_TRUE(rows(*window).empty());
    EXPECT_EQ(selectedRow(*window), -1);
    ASSERT_TRUE(waitUntilLoaded(*window));
    EXPECT_EQ(shownText(*window), "") << "no log left, no text";
}

TEST_F(LogDataWindowsTest, ArrowsInTheTextMoveThroughTheTextOnly) {
    writeLogs({firstLog, secondLog});
    auto window = openWindow();
    auto* text = window->myLogFileTextView();
    EXPECT_EQ(text->textCursor().position(), 0) << "reading starts at the top";
    text->setFocus();
    QTest::keyClick(text, Qt::Key_Down);
    // Checked straight after the key, without waiting, since a reload would still be under way at
    // this point.
    EXPECT_FALSE(window->isLoadingText()) << "the log is not read again";
    EXPECT_EQ(selectedRow(*window), 0);
    EXPECT_EQ(shownText(*window), logText(secondLog));

    QTest::keyClick(text, Qt::Key_Backspace);
    EXPECT_FALSE(std::filesystem::exists(docs / secondLog)) << "Delete works wherever the focus is";
}

TEST_F(LogDataWindowsTest, DeletingTheLastRowSelectsTheRowAbove) {
    writeLogs({firstLog, secondLog, thirdLog});
    auto window = openWindow();
    auto* view = window->myLogFileView();
    // Index 2 is the third row, which holds the oldest log. The rectangle is in the coordinates of
    // the viewport, so the click has to go to the viewport and not to the view.
    const auto lastRow = view->visualRect(window->dataSource()->index(2, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, lastRow.center());
    ASSERT_TRUE(waitUntilLoaded(*window));
    ASSERT_EQ(shownText(*window), logText(firstLog));

    window->DeleteItem();
    EXPECT_FALSE(std::filesystem::exists(docs / firstLog));
    EXPECT_EQ(rows(*window), (std::vector<std::string>{thirdLog, secondLog}));
    // With row 2 of three gone, the selection moves up to row 1, now the last one.
    EXPECT_EQ(selectedRow(*window), 1);
    ASSERT_TRUE(waitUntilLoaded(*window));
    EXPECT_EQ(shownText(*window), logText(secondLog));
}

TEST_F(LogDataWindowsTest, FailedRemovalKeepsTheEntryAndSaysWhy) {
    writeLogs({firstLog});
    // This makes a folder whose name passes as a log. It is not empty, so a plain removal fails,
    // even when the tests run as root. Its name sorts above those starting with a digit, so it is
    // the entry selected on opening.
    writeFile(docs / "kept-Log.txt" / "inside.txt", "must survive");
    auto window = openWindow();
    ASSERT_EQ(rows(*window), (std::vector<std::string>{"kept-Log.txt", firstLog}));

    DiagnosticsCapture diagnostics;
    window->DeleteItem();
    EXPECT_EQ(readFile(docs / "kept-Log.txt" / "inside.txt"), "must survive");
    ASSERT_EQ(diagnostics.lines().size(), 1u);
    // Only the beginning is compared; the wording after the path is left open.
    EXPECT_TRUE(diagnostics.lines()[0].starts_with("Error removing file at path: " +
                                                   (docs / "kept-Log.txt").string()))
        << diagnostics.lines()[0];
    EXPECT_EQ(rows(*window), (std::vector<std::string>{"kept-Log.txt", firstLog}));
}

TEST_F(LogDataWindowsTest, CleanAllRemovesEveryLogAndEmptiesTheText) {
    writeLogs({firstLog, secondLog, thirdLog});
    writeFile(docs / "notes.txt", "kept");
    auto window = openWindow();
    ASSERT_FALSE(shownText(*window).empty());

    QTest::mouseClick(window->cleanAllButton(), Qt::LeftButton);
    EXPECT_TRUE(rows(*window).empty());
    EXPECT_TRUE(shownText(*window).empty());
    // A file that was not in the list stays, so cleaning goes by the log names and does not empty
    // the folder.
    EXPECT_EQ(readFile(docs / "notes.txt"), "kept");
    EXPECT_FALSE(std::filesystem::exists(docs / firstLog));
}

TEST_F(LogDataWindowsTest, CleanAllWithNoLogsDeletesNothingAndEmptiesTheText) {
    writeLogs({firstLog});
    writeFile(docs / "notes.txt", "kept");
    auto window = openWindow();
    ASSERT_EQ(shownText(*window), logText(firstLog));
    // The log is taken away behind the window's back after its text was shown. Cleaning must then
    // empty the text without reporting an error for the file already gone.
    std::filesystem::remove(docs / firstLog);

    DiagnosticsCapture diagnostics;
    window->cleanAllItem();
    EXPECT_TRUE(shownText(*window).empty());
    EXPECT_EQ(readFile(docs / "notes.txt"), "kept");
    EXPECT_TRUE(diagnostics.lines().empty());
}

TEST_F(LogDataWindowsTest, MissingFolderGivesAnEmptyList) {
    settings.documentsFolder = (docs / "absent").string();
    auto window = openWindow();
    EXPECT_TRUE(rows(*window).empty());
    EXPECT_TRUE(shownText(*window).empty());
    // With an empty list there is no selected row, and both calls must cope with that and leave
    // the list empty.
    window->DeleteItem();
    window->cleanAllItem();
    EXPECT_TRUE(rows(*window).empty());
}

TEST_F(LogDataWindowsTest, LogThatIsNotUtf8ShowsAnEmptyText) {
    writeLogs({firstLog});
    // The bytes ff and fe cannot occur in UTF-8, so decoding has to fail. The later date puts this
    // log first, so the window opens on it.
    writeFile(docs / secondLog, "[2024/01/02 08:00:00]: \xff\xfe broken\n");
    auto window = openWindow();
    ASSERT_EQ(rows(*window).front(), secondLog);
    EXPECT_TRUE(shownText(*window).empty());

    // A readable log is shown in between, so that the empty text at the end cannot be left over
    // from the opening.
    window->updateLogFileTextView((docs / firstLog).string());
    ASSERT_TRUE(waitUntilLoaded(*window));
    EXPECT_EQ(shownText(*window), logText(firstLog));
    window->updateLogFileTextView((docs / secondLog).string());
    ASSERT_TRUE(waitUntilLoaded(*window));
    EXPECT_TRUE(shownText(*window).empty()) << "the previous log's text is replaced";
}

TEST_F(LogDataWindowsTest, RefreshListsLogsWrittenSinceTheWindowOpened) {
    writeLogs({firstLog});
    auto window = openWindow();
    writeLogs({secondLog});
    // Writing a file does not change the list by itself; the new log appears after the click on
    // Refresh.
    EXPECT_EQ(rows(*window), std::vector<std::string>{firstLog});
    QTest::mouseClick(window->refreshButton(), Qt::LeftButton);
    EXPECT_EQ(rows(*window), (std::vector<std::string>{secondLog, firstLog}));
}

TEST_F(LogDataWindowsTest, LargeLogIsReadAwayFromTheWindowAndShownInPieces) {
    std::string big;
    // The accented letters take two bytes each, so a piece cut in the middle of one would show up
    // in the comparison of the whole text.
    const std::string line = "[2024/01/01 09:00:00]: Copying /Volumes/Media/clip \xc3\xa9t\xc3\xa9.mov\n";
    // Stops at the first whole line that reaches 4 MiB, so the text ends with a line break.
    while (big.size() < 4 * 1024 * 1024)
        big += line;
    writeFile(docs / firstLog, "small");
    writeFile(docs / secondLog, big);
    auto window = openWindow();
    ASSERT_TRUE(window->myLogFileTextView()->toPlainText().size() > 0);

    int eventLoopTurns = 0;
    QTimer ticker;
    // A timer with interval 0 fires whenever the event loop comes round, so its count tells how
    // often the load gave control back.
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, &ticker, [&] { ++eventLoopTurns; });
    ticker.start();
    window->updateLogFileTextView((docs / secondLog).string());
    EXPECT_TRUE(window->isLoadingText()) << "the call returns before the file is read";
    // The old text is gone as soon as the call returns, so the final comparison cannot pass on the
    // text from the opening.
    EXPECT_TRUE(shownText(*window).empty());
    ASSERT_TRUE(waitUntilLoaded(*window));
    EXPECT_GT(eventLoopTurns, 8) << "the window kept handling events while the text went in";
    EXPECT_EQ(shownText(*window), big);
}

TEST_F(LogDataWindowsTest, TouchBarHasRefreshAndCleanAll) {
    writeLogs({firstLog, secondLog});
    auto window = openWindow();
    auto* strip = window->touchBarStrip();
    const auto items = strip->shownItems();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]->identifier(), LogDataWindows::refreshButtonIdentifier);
    EXPECT_EQ(items[1]->identifier(), LogDataWindows::cleanAllButtonIdentifier);
    auto* refresh = qobject_cast<CustomTouchBarItem*>(items[0]);
    auto* cleanAll = qobject_cast<CustomTouchBarItem*>(items[1]);
    ASSERT_TRUE(refresh && cleanAll);
    EXPECT_EQ(refresh->button()->text(), "Refresh");
    EXPECT_EQ(cleanAll->button()->text(), "Clean All");
    EXPECT_EQ(refresh->visibilityPriority(), TouchBarPriority::high);
    EXPECT_EQ(cleanAll->visibilityPriority(), TouchBarPriority::high);
    EXPECT_EQ(strip->height(), TouchBarStrip::stripHeight);

    TouchBar bar;
    // An identifier that this window does not offer gives a null item.
    EXPECT_EQ(
        window->touchBarMakeItemForIdentifier(bar, QStringLiteral("com.Ulvane.Tessaro.TouchBaItem.CopyBtn")),
        nullptr);

    // Written after the window opened, so it can come first in the list only if the button in the
    // strip really refreshes.
    writeLogs({thirdLog});
    QTest::mouseClick(refresh->button(), Qt::LeftButton);
    EXPECT_EQ(rows(*window).front(), thirdLog);
    QTest::mouseClick(cleanAll->button(), Qt::LeftButton);
    EXPECT_TRUE(rows(*window).empty());
}
