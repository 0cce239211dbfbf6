#pragma once

#include "OutlineViewController/FileSystemItem.h"

#include <memory>
#include <vector>

#include <QAbstractItemModel>
#include <QIcon>

class EventCenter;
class QTreeView;

// The outline of the source volume: one column, "filenameColumn", with a tick box and the name of every
// entry. The root row is always there. Ticks follow the file tree's own rules (not Qt's automatic
// tristate); every change signals exactly the rows whose state changed. The model holds the tree it shows
// until reloadData, so replacing the root path never leaves the view with dangling rows.
class OutlineViewDataSource : public QAbstractItemModel {
    Q_OBJECT
public:
    static constexpr const char* filenameColumn = "filenameColumn";
    // The header data role that answers the column's identifier.
    static constexpr int ColumnIdentifierRole = Qt::UserRole + 1;

    explicit OutlineViewDataSource(EventCenter& center, QObject* parent = nullptr);

    // Shows the tree's current root (every row is rebuilt, all rows closed).
    void reloadData();
    const std::shared_ptr<FileSystemItem>& root() const { return root_; }
    FileSystemItem* itemAt(const QModelIndex& index) const;
    QModelIndex indexOf(FileSystemItem* item) const;

    // Shows this model in view, with the view's expand and collapse signals coming here.
    void attachView(QTreeView& view);
    void outlineViewItemDidExpand(const QModelIndex& index);
    void outlineViewItemDidCollapse(const QModelIndex& index);

    // The name as the outline shows it: the bytes as UTF-8, or with \xHH escapes where they are not.
    static QString displayName(const std::string& bytes);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    // While a run uses the selection the rows show their ticks but take no clicks, and are drawn as
    // disabled items.
    void setTicksLocked(bool locked);
    bool ticksLocked() const { return ticksLocked_; }
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

signals:
    // A tick box was changed by the user (after the new state was stored and the event posted).
    void userTickChanged();

private:
    void signalChanged(const std::vector<FileSystemItem*>& changed);

    EventCenter& center_;
    std::shared_ptr<FileSystemItem> root_;
    QIcon folderIcon_;
    QIcon fileIcon_;
    bool ticksLocked_ = false;
};
