/*
 * Tests the item model behind the file tree: the rows it reports, its tick rules and the
 * notifications it sends. The root path is set through a separate FileSystemItem and taken up by
 * reloadData, after which rows are reached from the single top row. Clicks enter through setData,
 * expanding and collapsing through an attached view. Both change item states, emit dataChanged for
 * the rows affected and post an event.
 */
#include "Ulvane_MainWindows/Views/FileListViewController/OutlineViewDataSource.h"

#include "EventCenter/EventCenter.h"
#include "Qt/QtTestApp.h"
#include "System/MachineSettings.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <set>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QSignalSpy>
#include <QTreeView>

namespace {
namespace fs = std::filesystem;

class OutlineViewDataSourceTest : public ::testing::Test {
protected:
    OutlineViewDataSourceTest() {
        writeFile(temp / "root" / "a.txt", "a");
        writeFile(temp / "root" / "folder" / "one", "1");
        writeFile(temp / "root" / "folder" / "two", "2");
        writeFile(temp / "root" / "folder" / "sub" / "three", "3");
        fs::create_directories(temp / "root" / "empty");
        // Both notification names go into one list in the order they are posted, so tests can
        // check kind and number together.
        for (const char* name : {"OutlineViewItemStateChange", "OutlineViewItemChange"})
            center.addObserver([this](const Notification& n) { posted.push_back(n.name); }, name);
        // The handle is not passed to the model, yet the model shows this path: the root is shared
        // between them. That is why the destructor clears it again for the next test.
        handle.setrepoRootPath((temp / "root").string());
        model.reloadData();
    }
    ~OutlineViewDataSourceTest() override { handle.setrepoRootPath(""); }

    QModelIndex childNamed(const QModelIndex& parent, const std::string& name) {
        for (int row = 0; row < model.rowCount(parent); ++row) {
            const QModelIndex index = model.index(row, 0, parent);
            if (model.itemAt(index)->relativePath() == name)
                return index;
        }
        return {};
    }
    QModelIndex rootIndex() { return model.index(0, 0); }
    static Qt::CheckState state(const QModelIndex& index) {
        return index.data(Qt::CheckStateRole).value<Qt::CheckState>();
    }
    // The rows covered by the dataChanged signals recorded by spy, as names.
    std::set<std::string> changedRows(const QSignalSpy& spy) {
        std::set<std::string> names;
        // Each signal carries the first and last index of a block under one parent. The block is
        // spelled out row by row, and the set removes rows reported twice.
        for (const auto& signal : spy) {
            const auto first = signal[0].toModelIndex();
            const auto last = signal[1].toModelIndex();
            for (int row = first.row(); row <= last.row(); ++row)
                names.insert(model.itemAt(model.index(row, 0, first.parent()))->relativePath());
        }
        return names;
    }

    QApplication& app = qtTestApp();
    TempDir temp;
    MachineSettings settings;
    FileSystemItem handle{settings};
    EventCenter center;
    std::vector<std::string> posted;
    OutlineViewDataSource model{center};
};

TEST_F(OutlineViewDataSourceTest, PassesTheModelTesterWhileBrowsedAndReloaded) {
    // The tester is attached before the first change, so it sees every later one, and in Fatal
    // mode a broken model rule ends the run at once.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QTreeView view;
    model.attachView(view);
    view.expandAll();
    model.setData(childNamed(rootIndex(), "folder"), Qt::Unchecked, Qt::CheckStateRole);
    view.collapse(childNamed(rootIndex(), "folder"));
    handle.setrepoRootPath((temp / "root" / "folder").string());
    model.reloadData();
    view.expandAll();
    EXPECT_EQ(model.rowCount(), 1);
    // The former subfolder is now the root, and its children are one, two and sub.
    EXPECT_EQ(model.rowCount(rootIndex()), 3);
    EXPECT_EQ(model.headerData(0, Qt::Horizontal, OutlineViewDataSource::ColumnIdentifierRole).toString(),
              QStringLiteral("filenameColumn"));
}

TEST_F(OutlineViewDataSourceTest, RowsShowNamesTicksAndWhetherTheyOpen) {
    const QModelIndex root = rootIndex();
    EXPECT_EQ(root.data().toString().toStdString(), (temp / "root").string());
    EXPECT_EQ(state(root), Qt::Checked);
    // A folder claims children even when it is empty, so it can be opened; a file does not.
    EXPECT_TRUE(model.hasChildren(childNamed(root, "empty")));
    EXPECT_FALSE(model.hasChildren(childNamed(root, "a.txt")));
    EXPECT_EQ(model.rowCount(childNamed(root, "a.txt")), 0);
    EXPECT_TRUE(model.flags(root) & Qt::ItemIsUserCheckable);
    // With auto-tristate Qt's convention would derive a parent's state from its children; here the
    // model applies its own rules.
    EXPECT_FALSE(model.flags(root) & Qt::ItemIsAutoTristate);

    EXPECT_EQ(OutlineViewDataSource::displayName("caf\xc3\xa9"), QStringLiteral("caf\u00e9"));
    // A lone E9 byte is not valid UTF-8, so it appears as a visible escape, whereas the C3 A9 pair
    // above decodes to one letter.
    EXPECT_EQ(OutlineViewDataSource::displayName("caf\xe9"), QStringLiteral("caf\\xE9"));

    // With no source the one row is blank and has no tick box.
    handle.setrepoRootPath("");
    model.reloadData();
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_FALSE(rootIndex().data().isValid());
    EXPECT_FALSE(rootIndex().data(Qt::CheckStateRole).isValid());
    EXPECT_FALSE(model.setData(rootIndex(), Qt::Checked, Qt::CheckStateRole));
}

TEST_F(OutlineViewDataSourceTest, ClicksFollowTheTickRulesAndSignalOnlyChangedRows) {
    QTreeView view;
    model.attachView(view);
    view.expand(rootIndex());
    const QModelIndex folder = childNamed(rootIndex(), "folder");
    // Unticked beforehand so that it does not change with its folder; this is why it is missing
    // from the changed rows below.
    model.setData(childNamed(folder, "two"), Qt::Unchecked, Qt::CheckStateRole);
    // Drops the events from the expand and the first click, leaving those of the next click alone.
    posted.clear();

    QSignalSpy spy(&model, &QAbstractItemModel::dataChanged);
    // The offered value is ignored: a ticked closed folder becomes unticked.
    model.setData(folder, Qt::Checked, Qt::CheckStateRole);
    EXPECT_EQ(state(folder), Qt::Unchecked);
    EXPECT_EQ(state(childNamed(folder, "one")), Qt::Unchecked);
    EXPECT_EQ(changedRows(spy), (std::set<std::string>{"folder", "one", "sub"}));
    EXPECT_EQ(posted, std::vector<std::string>{"OutlineViewItemStateChange"});

    // An open root cycles 1 -> -1 -> 0 -> 1.
    ASSERT_EQ(state(rootIndex()), Qt::PartiallyChecked);
    // An empty value is enough, since the next state follows from the current one: partial becomes
    // unticked and takes the children along.
    model.setData(rootIndex(), {}, Qt::CheckStateRole);
    EXPECT_EQ(state(rootIndex()), Qt::Unchecked);
    EXPECT_EQ(state(childNamed(rootIndex(), "a.txt")), Qt::Unchecked);
    model.setData(rootIndex(), {}, Qt::CheckStateRole);
    EXPECT_EQ(state(rootIndex()), Qt::Checked);
    EXPECT_EQ(state(folder), Qt::Checked);
    model.setData(rootIndex(), {}, Qt::CheckStateRole);
    EXPECT_EQ(state(rootIndex()), Qt::PartiallyChecked);
    // The step from ticked to partial leaves the children as they were, unlike the two steps
    // before it.
    EXPECT_EQ(state(folder), Qt::Checked);
}

TEST_F(OutlineViewDataSourceTest, ExpandAndCollapseSetTheStatesAndPostTheChange) {
    QTreeView view;
    model.attachView(view);
    view.expand(rootIndex());
    const QModelIndex folder = childNamed(rootIndex(), "folder");
    QSignalSpy spy(&model, &QAbstractItemModel::dataChanged);
    view.expand(folder);
    EXPECT_EQ(state(folder), Qt::PartiallyChecked);
    EXPECT_EQ(state(childNamed(folder, "one")), Qt::Checked);
    // Opening the folder changes its own state alone; its rows keep their ticks and are not
    // signalled.
    EXPECT_EQ(changedRows(spy), std::set<std::string>{"folder"});
    // The list was not cleared, so the first entry belongs to the root's expand and the second to
    // the folder's.
    EXPECT_EQ(posted, (std::vector<std::string>{"OutlineViewItemChange", "OutlineViewItemChange"}));

    view.collapse(folder);
    // Closing a partial folder unticks it together with its rows, although they were ticked while
    // it was open.
    EXPECT_EQ(state(folder), Qt::Unchecked);
    EXPECT_EQ(state(childNamed(folder, "sub")), Qt::Unchecked);
    EXPECT_FALSE(model.itemAt(folder)->isExpand());

    const QModelIndex empty = childNamed(rootIndex(), "empty");
    view.expand(empty);
    view.collapse(empty);
    // With no rows inside, closing leaves the state that opening had set.
    EXPECT_EQ(state(empty), Qt::PartiallyChecked);

    // Expand-all reports files as expanded too; they keep their tick and stay closed.
    view.expandAll();
    const QModelIndex file = childNamed(rootIndex(), "a.txt");
    EXPECT_EQ(state(file), Qt::Checked);
    EXPECT_FALSE(model.itemAt(file)->isExpand());
    // The untick from the earlier collapse survives: opening the folder again does not restore its
    // rows' ticks.
    EXPECT_EQ(state(childNamed(folder, "one")), Qt::Unchecked);
}
} // namespace
