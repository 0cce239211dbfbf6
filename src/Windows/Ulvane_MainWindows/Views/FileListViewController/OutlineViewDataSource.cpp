/*
 * Presents the FileSystemItem tree to a Qt tree view as a one-column model with tick boxes. Each
 * index carries the raw pointer of its node, so the model's answers come from turning an index
 * into a node and back. Ticking, expanding and collapsing are handed to the node, which reports
 * the nodes it altered through a callback. Those are gathered, turned into dataChanged signals by
 * signalChanged, and followed by an event on the center. The shared root_ keeps the shown nodes
 * alive, and with them the pointers inside the indexes.
 */
#include "OutlineViewDataSource.h"

#include "EventCenter/EventCenter.h"
#include "System/TextEncoding.h"

#include <algorithm>
#include <map>

#include <QFileIconProvider>
#include <QTreeView>

namespace {
// The desktop theme's icon if it has one of that name, otherwise the one QFileIconProvider gives.
QIcon themeIcon(const char* name, QFileIconProvider::IconType fallback) {
    return QIcon::fromTheme(QString::fromLatin1(name), QFileIconProvider().icon(fallback));
}
} // namespace

OutlineViewDataSource::OutlineViewDataSource(EventCenter& center, QObject* parent)
    : QAbstractItemModel(parent), center_(center), root_(FileSystemItem::rootItem()),
      folderIcon_(themeIcon("folder", QFileIconProvider::Folder)),
      fileIcon_(themeIcon("text-x-generic", QFileIconProvider::File)) {}

void OutlineViewDataSource::reloadData() {
    // Dropping the old root may free nodes whose pointers sit in existing indexes. The swap
    // therefore happens inside a model reset, which makes views discard those indexes.
    beginResetModel();
    root_ = FileSystemItem::rootItem();
    endResetModel();
}

// Call once per view: a second call would connect the signals again, and each expand or collapse
// would then be handled twice.
void OutlineViewDataSource::attachView(QTreeView& view) {
    view.setModel(this);
    connect(&view, &QTreeView::expanded, this, &OutlineViewDataSource::outlineViewItemDidExpand);
    connect(&view, &QTreeView::collapsed, this, &OutlineViewDataSource::outlineViewItemDidCollapse);
}

// The pointer is cast without a check, so only indexes made by this model may be passed in. An
// invalid index, Qt's name for the level above the root row, gives null.
FileSystemItem* OutlineViewDataSource::itemAt(const QModelIndex& index) const {
    return index.isValid() ? static_cast<FileSystemItem*>(index.internalPointer()) : nullptr;
}

// A null item gives the invalid index, which parent() and signalChanged rely on for a node that
// has no parent.
QModelIndex OutlineViewDataSource::indexOf(FileSystemItem* item) const {
    return item ? createIndex(static_cast<int>(item->indexInParent()), 0, item) : QModelIndex();
}

QString OutlineViewDataSource::displayName(const std::string& bytes) {
    // Control bytes force the escaped form even in valid UTF-8, so a name holding a line feed
    // (0x0a) cannot break its row. The cast to unsigned matters where char is signed: the bytes
    // 0xC3 0xA9 of an accented letter would otherwise be negative, pass the "< 0x20" test and be
    // escaped.
    const bool plain = TextEncoding::isValidUtf8(bytes) &&
                       std::none_of(bytes.begin(), bytes.end(),
                                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
    return QString::fromStdString(plain ? bytes : TextEncoding::escapedForDisplay(bytes));
}

QModelIndex OutlineViewDataSource::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0)
        return {};
    // The top level has exactly one row, the root itself; its children start one level down.
    if (!parent.isValid())
        return row == 0 && root_ ? createIndex(0, 0, root_.get()) : QModelIndex();
    FileSystemItem* child = itemAt(parent)->childAtIndex(row);
    return child ? createIndex(row, 0, child) : QModelIndex();
}

QModelIndex OutlineViewDataSource::parent(const QModelIndex& child) const {
    FileSystemItem* item = itemAt(child);
    return item ? indexOf(item->parent()) : QModelIndex();
}

int OutlineViewDataSource::rowCount(const QModelIndex& parent) const {
    if (parent.column() > 0)
        return 0;
    if (!parent.isValid())
        return root_ ? 1 : 0;
    // A file reports -1 children, which is raised to 0 because a row count must not be negative.
    return static_cast<int>(std::max(0L, itemAt(parent)->numberOfChildren()));
}

int OutlineViewDataSource::columnCount(const QModelIndex&) const {
    return 1;
}

bool OutlineViewDataSource::hasChildren(const QModelIndex& parent) const {
    if (!parent.isValid())
        return root_ != nullptr;
    // An empty folder can be opened; a file cannot.
    return parent.column() == 0 && itemAt(parent)->numberOfChildren() != -1;
}

QVariant OutlineViewDataSource::data(const QModelIndex& index, int role) const {
    FileSystemItem* item = itemAt(index);
    // A node with an empty relative path gets a blank row without a tick box; setData and flags
    // leave it out of ticking in the same way.
    if (!item || item->relativePath().empty())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return displayName(item->relativePath());
    case Qt::ToolTipRole:
        return displayName(item->fullPath());
    case Qt::CheckStateRole:
        // 1 is ticked, 0 is unticked and any other value shows as partly ticked.
        return item->isChecked() == 1   ? Qt::Checked
               : item->isChecked() == 0 ? Qt::Unchecked
                                        : Qt::PartiallyChecked;
    case Qt::DecorationRole:
        return item->numberOfChildren() == -1 ? fileIcon_ : folderIcon_;
    default:
        return {};
    }
}

bool OutlineViewDataSource::setData(const QModelIndex& index, const QVariant&, int role) {
    FileSystemItem* item = itemAt(index);
    // The offered value is not used: the new state follows from the node's own state and whether it is open.
    if (!item || role != Qt::CheckStateRole || item->relativePath().empty() || ticksLocked_)
        return false;
    // The altered nodes are collected first and signalled after the click is fully applied, so a
    // view that reads data() on the signal sees the final states.
    std::vector<FileSystemItem*> changed;
    item->clickCheckBox([&](FileSystemItem& node) { changed.push_back(&node); });
    signalChanged(changed);
    center_.postNotificationName("OutlineViewItemStateChange");
    emit userTickChanged();
    return true;
}

void OutlineViewDataSource::setTicksLocked(bool locked) {
    if (locked == ticksLocked_)
        return;
    // Every row's flags change; the rows themselves stay, and so does what is open.
    emit layoutAboutToBeChanged();
    ticksLocked_ = locked;
    emit layoutChanged();
}

Qt::ItemFlags OutlineViewDataSource::flags(const QModelIndex& index) const {
    FileSystemItem* item = itemAt(index);
    if (!item)
        return Qt::NoItemFlags;
    // setData tests the lock as well, because a direct call to it does not consult these flags.
    if (ticksLocked_)
        return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (!item->relativePath().empty())
        result |= Qt::ItemIsUserCheckable;
    return result;
}

QVariant OutlineViewDataSource::headerData(int section, Qt::Orientation orientation, int role) const {
    if (section != 0 || orientation != Qt::Horizontal)
        return {};
    // The identifier is a fixed, untranslated string; the visible title below goes through tr().
    if (role == ColumnIdentifierRole)
        return QString::fromLatin1(filenameColumn);
    if (role == Qt::DisplayRole)
        return tr("Name");
    return {};
}

void OutlineViewDataSource::outlineViewItemDidExpand(const QModelIndex& index) {
    FileSystemItem* item = itemAt(index);
    // QTreeView's expand-all and "*" report files as expanded too; a file has nothing to open.
    if (!item || item->numberOfChildren() == -1)
        return;
    // Opening a folder can alter ticks, so it is handled like a click. The event is posted even
    // when no node changed.
    std::vector<FileSystemItem*> changed;
    item->didExpand([&](FileSystemItem& node) { changed.push_back(&node); });
    signalChanged(changed);
    center_.postNotificationName("OutlineViewItemChange");
}

void OutlineViewDataSource::outlineViewItemDidCollapse(const QModelIndex& index) {
    FileSystemItem* item = itemAt(index);
    if (!item || item->numberOfChildren() == -1)
        return;
    std::vector<FileSystemItem*> changed;
    item->didCollapse([&](FileSystemItem& node) { changed.push_back(&node); });
    signalChanged(changed);
    center_.postNotificationName("OutlineViewItemChange");
}

void OutlineViewDataSource::signalChanged(const std::vector<FileSystemItem*>& changed) {
    // One signal per run of neighbouring rows under the same parent.
    std::map<FileSystemItem*, std::vector<long>> rowsByParent;
    // A node without a parent is filed under the null key, for which indexOf gives the top level.
    for (FileSystemItem* node : changed)
        rowsByParent[node->parent()].push_back(node->indexInParent());
    for (auto& [parentItem, rows] : rowsByParent) {
        // Nodes arrive in whatever order the tree reported them, and the run test below only
        // compares a row with the one before it.
        std::sort(rows.begin(), rows.end());
        const QModelIndex parentIndex = indexOf(parentItem);
        std::size_t start = 0;
        // Rows 2, 5, 3 are sorted to 2, 3, 5: at i = 2 the run 2 to 3 is signalled, at i = 3 the
        // run 5 to 5. Going on to i == rows.size() is what sends the last run, and the bound is
        // tested first so that rows[i] is not read there.
        for (std::size_t i = 1; i <= rows.size(); ++i) {
            if (i < rows.size() && rows[i] == rows[i - 1] + 1)
                continue;
            emit dataChanged(index(static_cast<int>(rows[start]), 0, parentIndex),
                             index(static_cast<int>(rows[i - 1]), 0, parentIndex), {Qt::CheckStateRole});
            start = i;
        }
    }
}
