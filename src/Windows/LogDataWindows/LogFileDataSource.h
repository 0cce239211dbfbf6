#pragma once

#include <QAbstractItemModel>

// The flat list of the log browser over LogFileSystemItem's root: one row per log file, no folders,
// nothing expandable; every column shows the file name.
class LogFileDataSource : public QAbstractItemModel {
    Q_OBJECT
public:
    using QAbstractItemModel::QAbstractItemModel;

    // Points the class-wide root at the folder, discarding the old list, and tells the views.
    void reloadWithRootPath(const std::string& path);
    // The file name of a row, or empty past the end.
    QString fileNameAt(int row) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
};
