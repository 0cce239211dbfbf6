/*
 * Tests the file list panel with real files: a tree with tick boxes, a background count of the
 * ticked files and a label with the totals. Expanding a row or changing a tick starts a count on
 * another thread, whose reports and end come back through the main queue to update the label and
 * ask for new disk colours. The first fixture runs this with the Qt event loop. The second uses a
 * queue that the test empties by hand, which makes merging and dropping of waiting calls visible.
 */
#include "Ulvane_MainWindows/Views/FileListViewController/FileListViewController.h"

#include "EventCenter/EventCenter.h"
#include "EventCenter/ManualMainQueue.h"
#include "Platform/QtMainQueue.h"
#include "Qt/QtTestApp.h"
#include "System/MachineSettings.h"
#include "TempDir.h"
#include "WaitFor.h"
#include "Ulvane_MainWindows/Views/FileListViewController/OutlineViewDataSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <thread>

#include <QApplication>
#include <QLabel>
#include <QPixmap>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTreeView>

namespace {
namespace fs = std::filesystem;

// The tree holds three countable files of 100, 200 and 4000 bytes, 4300 in all. The .DS_Store file
// of 999 bytes is there to be left out; counting it would give 4 files and change every total.
class FileListViewControllerTest : public ::testing::Test {
protected:
    FileListViewControllerTest() {
        writeFile(temp / "root" / "a.txt", std::string(100, 'a'));
        writeFile(temp / "root" / "b.txt", std::string(200, 'b'));
        writeFile(temp / "root" / ".DS_Store", std::string(999, 'x'));
        writeFile(temp / "root" / "folder" / "inner.bin", std::string(4000, 'f'));
        center.addObserver(
            [this](const Notification&) {
                ++colourRequests;
                // Requests handled on another thread are counted apart, so a test can demand that
                // there are none. The counters are atomic because this callback might run on the
                // counting thread.
                if (std::this_thread::get_id() != mainThread)
                    ++colourRequestsOffMain;
            },
            "UpdateDiskInFoColorFormFileListView");
        panel.resize(420, 260);
    }
    // Clears the root path while the panel still exists, so the next test does not start from a
    // folder that is about to be deleted.
    ~FileListViewControllerTest() override { panel.fileSysItem().setrepoRootPath(""); }

    void showRoot(const std::string& path) {
        panel.fileSysItem().setrepoRootPath(path);
        // The path must be set first: reloading is what makes the tree take up the new root.
        panel.reloadData();
        panel.show();
    }
    QTreeView& view() { return *panel.sourceFileListView(); }
    OutlineViewDataSource& model() { return *panel.dataSource(); }
    QModelIndex rootIndex() { return model().index(0, 0); }
    // Looks the row up by name, as the order of directory entries is not fixed; an invalid index
    // means that no such row exists.
    QModelIndex row(const std::string& name) {
        for (int r = 0; r < model().rowCount(rootIndex()); ++r) {
            const QModelIndex index = model().index(r, 0, rootIndex());
            if (model().itemAt(index)->relativePath() == name)
                return index;
        }
        return {};
    }
    QString label() { return panel.itemSizeLabel()->text(); }
    bool labelReads(const char* text) {
        // Label updates arrive through the Qt event loop, so events have to be processed while
        // waiting; a plain sleep would leave the text unchanged.
        return processEventsUntil([&] { return label() == QString::fromLatin1(text); });
    }
    void clickTickBox(const QModelIndex& index) {
        // Asks the style where it draws the tick box instead of assuming a position. The option
        // must name the same parts as the real row, box, icon and text, because they influence the
        // layout. The click goes to the viewport, which is the widget that receives an item view's
        // mouse events.
        QStyleOptionViewItem option;
        option.initFrom(view().viewport());
        option.rect = view().visualRect(index);
        option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay |
                          QStyleOptionViewItem::HasDecoration;
        option.decorationSize = view().iconSize().isValid() ? view().iconSize() : QSize(16, 16);
        const QRect box =
            view().style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, &view());
        QTest::mouseClick(view().viewport(), Qt::LeftButton, {}, box.center());
    }

    // Declaration order matters: the queue and its context object come before the panel that uses
    // them, so the panel is destroyed first.
    QApplication& app = qtTestApp();
    std::thread::id mainThread = std::this_thread::get_id();
    TempDir temp;
    MachineSettings settings;
    EventCenter center;
    QObject queueContext;
    QtMainQueue mainQueue{&queueContext};
    FileListViewController panel{center, mainQueue, settings};
    std::atomic<int> colourRequests{0};
    std::atomic<int> colourRequestsOffMain{0};
};

TEST_F(FileListViewControllerTest, ExpandedRootWithOneFolderUnticked) {
    showRoot((temp / "root").string());
    EXPECT_EQ(label(), QString());
    view().expand(rootIndex());
    EXPECT_EQ(colourRequests, 1); // right after the count started for the expand; its end comes later
    clickTickBox(row("folder"));
    ASSERT_EQ(model().itemAt(row("folder"))->isChecked(), 0) << "the click missed the tick box";

    // The unticked folder takes its 4000 bytes out: 100 + 200 = 300 in two files.
    ASSERT_TRUE(labelReads("2 File(s)     Size : 300.00 Bytes")) << label().toStdString();
    EXPECT_EQ(panel.totalFiles(), 2);
    EXPECT_EQ(panel.totalSize(), 300u);
    EXPECT_TRUE(processEventsUntil([&] { return colourRequests >= 2; })) << "the end of the count";
    EXPECT_EQ(colourRequestsOffMain, 0);

    // Keyed by name so that the row order does not matter. The comparison with the whole map also
    // proves that .DS_Store has no row.
    std::map<std::string, Qt::CheckState> rows;
    for (int r = 0; r < model().rowCount(rootIndex()); ++r) {
        const QModelIndex index = model().index(r, 0, rootIndex());
        rows[index.data().toString().toStdString()] = index.data(Qt::CheckStateRole).value<Qt::CheckState>();
    }
    EXPECT_EQ(rows, (std::map<std::string, Qt::CheckState>{
                        {"a.txt", Qt::Checked}, {"b.txt", Qt::Checked}, {"folder", Qt::Unchecked}}));
    EXPECT_EQ(rootIndex().data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::PartiallyChecked);
    std::vector<std::string> chosen = panel.chosenPaths();
    std::sort(chosen.begin(), chosen.end());
    EXPECT_EQ(chosen, (std::vector<std::string>{(temp / "root" / "a.txt").string(),
                                                (temp / "root" / "b.txt").string()}));

    const QPixmap shot = panel.grab();
    ASSERT_FALSE(shot.isNull());
    // The picture is measured in device pixels and the panel in logical ones, hence the factor.
    EXPECT_EQ(shot.size(), panel.size() * shot.devicePixelRatio());
    EXPECT_TRUE(shot.save(QStringLiteral("/tmp/ulvane-file-list-panel.png")));
}

TEST_F(FileListViewControllerTest, CountsTheWholeClosedRootAndEndsWithTheEvents) {
    showRoot((temp / "root").string());
    panel.startCountThread();
    // No row was expanded, yet the folder's contents are included: 4300 / 1024 = 4.199, shown as
    // 4.20.
    ASSERT_TRUE(labelReads("3 File(s)     Size : 4.20 KB")) << label().toStdString();
    // Exactly one request, from the end of the count; the extra one seen when a row is expanded
    // does not occur here.
    EXPECT_TRUE(processEventsUntil([&] { return colourRequests == 1; }));
    EXPECT_EQ(colourRequestsOffMain, 0) << "the count's end is handled on the main thread";

    // No source: the blank row stands for one unreadable file.
    showRoot("");
    panel.startCountThread();
    EXPECT_TRUE(labelReads("1 File(s)     Size : 0.00 Bytes")) << label().toStdString();
}

TEST_F(FileListViewControllerTest, TickChangedFromTheKeyboardStartsACount) {
    showRoot((temp / "root").string());
    view().expand(rootIndex());
    // Expanding has already started a count. Waiting for its result ensures that the later text
    // comes from the key press.
    ASSERT_TRUE(labelReads("3 File(s)     Size : 4.20 KB")) << label().toStdString();
    view().setFocus();
    view().setCurrentIndex(row("a.txt"));
    QTest::keyClick(&view(), Qt::Key_Space);
    ASSERT_EQ(model().itemAt(row("a.txt"))->isChecked(), 0);
    // Without a.txt 4200 bytes remain, and 4200 / 1024 = 4.10.
    EXPECT_TRUE(labelReads("2 File(s)     Size : 4.10 KB")) << label().toStdString();
}
// A main queue that counts the calls posted to it.
class CountingQueue : public ManualMainQueue {
public:
    void postDelayed(std::chrono::milliseconds delay, Task task) override {
        ++posted;
        ManualMainQueue::postDelayed(delay, std::move(task));
    }
    // Atomic because counting threads post while the test thread polls the value.
    std::atomic<int> posted{0};
};

// Here nothing posted to the main queue runs until a test calls runPending or runUntil, so the
// test can look at what is waiting before it is handled.
class FileListViewControllerQueueTest : public ::testing::Test {
protected:
    FileListViewControllerQueueTest() {
        center.addObserver(
            [this](const Notification&) {
                // The comparison adds 1 for a call on another thread and 0 otherwise.
                endsOnOtherThreads += std::this_thread::get_id() != mainThread;
                endTotals.push_back(panel.totalFiles());
            },
            "UpdateDiskInFoColorFormFileListView");
    }
    ~FileListViewControllerQueueTest() override { panel.fileSysItem().setrepoRootPath(""); }

    void showRoot(const std::filesystem::path& root) {
        panel.fileSysItem().setrepoRootPath(root.string());
        panel.reloadData();
    }

    QApplication& app = qtTestApp();
    std::thread::id mainThread = std::this_thread::get_id();
    TempDir temp;
    EventCenter center;
    CountingQueue mainQueue;
    MachineSettings settings;
    FileListViewController panel{center, mainQueue, settings};
    std::atomic<int> endsOnOtherThreads{0};
    std::vector<std::int64_t> endTotals; // the totals seen at each end of a count
};

TEST_F(FileListViewControllerQueueTest, RefreshesPilingUpAreMergedAndShowTheLatestTotals) {
    writeFile(temp / "root" / "one", std::string(10, 'x'));
    showRoot(temp / "root");
    // Empties the queue first, so that the number returned after the thousand posts covers those
    // posts alone.
    EXPECT_EQ(mainQueue.runPending(), 1); // the empty label of a new panel

    std::thread poster([&] {
        for (int i = 0; i < 1000; ++i)
            center.postNotificationName("FileSizeChange");
    });
    // Joining before the queue is run ensures that all requests are in; otherwise some might
    // arrive after the refresh and cause a second one.
    poster.join();
    EXPECT_EQ(mainQueue.runPending(), 1) << "a thousand refresh requests, one refresh";

    panel.startCountThread();
    ASSERT_TRUE(mainQueue.runUntil([&] { return !endTotals.empty(); }, std::chrono::seconds(10)));
    EXPECT_EQ(panel.itemSizeLabel()->text(), QStringLiteral("1 File(s)     Size : 10.00 Bytes"));
    EXPECT_EQ(endsOnOtherThreads, 0) << "the count's events wait for the main queue";
}

TEST_F(FileListViewControllerQueueTest, AReplacedCountsWaitingEventsAreDropped) {
    for (const char* name : {"a", "b", "c"})
        writeFile(temp / "first" / name, "xx");
    writeFile(temp / "second" / "only", std::string(10, 'x'));
    showRoot(temp / "first");
    mainQueue.runPending();

    // Each count leaves two calls waiting: its last report (the reports coalesced) and its end.
    const int before = mainQueue.posted;
    panel.startCountThread();
    // This wait polls without running the queue, so both calls of the first count are still
    // pending when the second one starts.
    ASSERT_TRUE(waitFor([&] { return mainQueue.posted - before == 2; })) << "the first count ended";
    showRoot(temp / "second");
    panel.startCountThread();
    // Two calls from each count make four: the second count's report is not merged into the one
    // still waiting from the first.
    ASSERT_TRUE(waitFor([&] { return mainQueue.posted - before == 4; })) << "the second count ended apart from the first";
    EXPECT_TRUE(endTotals.empty()) << "nothing is handled before the main queue runs";

    mainQueue.runPending();
    // The first folder holds three files, so a handled end of the first count would show up as an
    // additional entry.
    EXPECT_EQ(endTotals, std::vector<std::int64_t>{1}) << "only the second count's end is handled";
    EXPECT_EQ(panel.itemSizeLabel()->text(), QStringLiteral("1 File(s)     Size : 10.00 Bytes"));
    EXPECT_EQ(endsOnOtherThreads, 0);
}
} // namespace
