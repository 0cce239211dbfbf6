/*
 * Presents the log files of one folder to Qt's views as a flat list. It stores no rows itself:
 * counts and names are read on demand from the shared root of LogFileSystemItem, so that root must
 * change only inside a model reset.
 */
#include "LogFileDataSource.h"

#include "LogData/LogFileSystemItem.h"

void LogFileDataSource::reloadWithRootPath(const std::string& path) {
    // The rows point into the root node, which the new path discards: views must let go first.
    beginResetModel();
    LogFileSystemItem::setrepoRootPath(path);
    endResetModel();
}

QString LogFileDataSource::fileNameAt(int row) const {
    // Must come before the cast below, which would turn -1 into a huge index.
    if (row < 0)
        return {};
    auto* item = LogFileSystemItem::rootItem().childAtIndex(static_cast<std::size_t>(row));
    return item ? QString::fromStdString(item->relativePath()) : QString();
}

QModelIndex LogFileDataSource::index(int row, int column, const QModelIndex& parent) const {
    if (parent.isValid() || row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
        return {};
    // The index carries a row and column but no node pointer, so it cannot refer to a discarded
    // node.
    return createIndex(row, column);
}

QModelIndex LogFileDataSource::parent(const QModelIndex&) const {
    return {};
}

int LogFileDataSource::rowCount(const QModelIndex& parent) const {
    if (parent.isValid())
        return 0;
    // A missing folder counts -1 children: an empty list.
    return static_cast<int>(std::max(0L, LogFileSystemItem::rootItem().numberOfChildren()));
}

int LogFileDataSource::columnCount(const QModelIndex&) const {
    return 1;
}

QVariant LogFileDataSource::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole)
        return {};
    // In Qt's models an invalid index stands for the root.
    if (!index.isValid())
        return QStringLiteral("/");
    return fileNameAt(index.row());
}
