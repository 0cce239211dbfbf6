#pragma once

#include "EventCenter/EventCenter.h"
#include "EventCenter/EventRelay.h"
#include "OutlineViewController/FileSizeCounter.h"
#include "OutlineViewController/FileSystemItem.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QWidget>

class MainQueue;
class OutlineViewDataSource;
struct MachineSettings;
struct Notification;
class QLabel;
class QTreeView;

// The file list panel: the outline of the source volume and, under it, the running count of the chosen
// files and bytes ("%ld File(s)     Size : %@"). The count runs in the background and starts again on
// every click in the list and every expand or collapse; the coordinator starts one after a new source.
// The count's events reach the application's center on the main thread, progress coalesced; those of a
// count that was replaced or stopped are dropped.
class FileListViewController : public QWidget {
    Q_OBJECT
public:
    FileListViewController(EventCenter& center, MainQueue& mainQueue, const MachineSettings& settings,
                           QWidget* parent = nullptr);
    ~FileListViewController() override;

    // The handle through which the tree's root path is set (setrepoRootPath); reloadData then shows it.
    FileSystemItem& fileSysItem() { return fileSysItem_; }
    void reloadData();
    QTreeView* sourceFileListView() const { return sourceFileListView_; }
    QLabel* itemSizeLabel() const { return itemSizeLabel_; }
    OutlineViewDataSource* dataSource() const { return dataSource_; }

    // The chosen paths of the shown tree, by the selection rule, in outline order (main thread).
    std::vector<std::string> chosenPaths() const;
    // Takes a snapshot of the chosen paths (main thread) and counts them, superseding any running count.
    void startCountThread();
    void stopCountThread();
    // The totals of the current count (what it has counted so far, or its result once it has ended).
    std::uint64_t totalSize() const;
    std::int64_t totalFiles() const;

    void FileViewChange(const Notification& notification);
    // Queues a refresh of the label on the main thread: "" with clear, else the current totals, read when
    // the refresh runs. Refreshes that pile up while one is waiting are merged into it.
    void updateItemSizeLabel(bool clear);
    void clickItem();

private:
    QString labelText() const;

    EventCenter& center_;
    MainQueue& mainQueue_;
    FileSystemItem fileSysItem_;
    // The counter posts on countCenter_; the relay hands its events to center_. Both outlive the counter.
    EventCenter countCenter_;
    EventRelay countEvents_;
    std::unique_ptr<FileSizeCounter> counter_;
    OutlineViewDataSource* dataSource_ = nullptr;
    QTreeView* sourceFileListView_ = nullptr;
    QLabel* itemSizeLabel_ = nullptr;
    std::atomic<bool> labelRefreshPending_{false};
    // Queued work and event handlers check this so that nothing reaches a panel that is gone.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    unsigned long tickChanges_ = 0;
    unsigned long tickChangesCounted_ = 0;
};
