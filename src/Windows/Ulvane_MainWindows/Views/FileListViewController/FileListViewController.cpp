/*
 * Shows a tree of files with ticks and, below it, a label with the number and total size of the
 * chosen ones. A click or a changed tick stops the running count and starts a new one over the
 * chosen paths on a background thread. The counter posts to a private event center, and a relay
 * passes its events to the shared center by way of the main queue. From there they come back to
 * FileViewChange, which refreshes the label from the counter's totals.
 */
#include "FileListViewController.h"

#include "OutlineViewDataSource.h"

#include "Common/ElidedLabel.h"
#include "EventCenter/EventCenter.h"
#include "EventCenter/MainQueue.h"
#include "OutlineViewController/FileSizeText.h"

#include <QHeaderView>
#include <QLabel>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

FileListViewController::FileListViewController(EventCenter& center, MainQueue& mainQueue,
                                               const MachineSettings& settings, QWidget* parent)
    : QWidget(parent), center_(center), mainQueue_(mainQueue), fileSysItem_(settings),
      countEvents_(countCenter_, center, mainQueue),
      counter_(std::make_unique<FileSizeCounter>(countCenter_, settings)) {
    countEvents_.relay("FileSizeChange", EventRelay::Delivery::latest);
    countEvents_.relay("UpdateDiskInFoColorFormFileListView");
    dataSource_ = new OutlineViewDataSource(center, this);
    sourceFileListView_ = new QTreeView(this);
    sourceFileListView_->setObjectName(QStringLiteral("sourceFileListView"));
    dataSource_->attachView(*sourceFileListView_);
    sourceFileListView_->header()->hide();
    sourceFileListView_->setUniformRowHeights(true);
    // The root row is a whole path: keep its start and its end (the volume's name), the rest in the tooltip.
    sourceFileListView_->setTextElideMode(Qt::ElideMiddle);
    itemSizeLabel_ = new ElidedLabel(this);
    itemSizeLabel_->setObjectName(QStringLiteral("itemSizeLabel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(sourceFileListView_);
    layout->addWidget(itemSizeLabel_);

    connect(sourceFileListView_, &QTreeView::clicked, this, [this] { clickItem(); });
    // A tick changed from the keyboard is followed by no click; count it once the key press is handled.
    connect(dataSource_, &OutlineViewDataSource::userTickChanged, this, [this] {
        // Numbers each change so that it is counted once. If a click has already counted change 5,
        // the timer finds 5 < 5 false and does nothing; after a key press it finds 4 < 5 and
        // starts the count.
        const unsigned long change = ++tickChanges_;
        QTimer::singleShot(0, this, [this, change] {
            if (tickChangesCounted_ < change)
                startCountThread();
        });
    });

    for (const char* name : {"OutlineViewItemChange", "FileSizeChange", "OutlineViewItemStateChange"}) {
        // The callbacks hold a weak pointer to alive_, so once the destructor has reset it, a late
        // notification does nothing instead of using a dead object.
        center_.addObserver(
            [this, alive = std::weak_ptr<int>(alive_)](const Notification& notification) {
                if (alive.lock())
                    FileViewChange(notification);
            },
            name);
    }
    updateItemSizeLabel(true);
}

FileListViewController::~FileListViewController() {
    // Joins every count thread first, so that nothing posts to the relay from here on.
    counter_.reset();
    alive_.reset();
}

void FileListViewController::reloadData() {
    dataSource_->reloadData();
}

std::vector<std::string> FileListViewController::chosenPaths() const {
    const auto& root = dataSource_->root();
    return root ? root->chosenPaths() : std::vector<std::string>{};
}

// Marks all tick changes so far as counted, which turns their pending timers into no-ops. The old
// count must be stopped before the new one starts.
void FileListViewController::startCountThread() {
    tickChangesCounted_ = tickChanges_;
    stopCountThread();
    counter_->startCountThread(chosenPaths());
}

void FileListViewController::stopCountThread() {
    // The stopped count posts nothing more, and what it left waiting for the main thread is dropped.
    counter_->stopCountThread();
    countEvents_.beginRun();
}

// counter_ is null once the destructor has reset it; the totals then read as 0.
std::uint64_t FileListViewController::totalSize() const {
    return counter_ ? counter_->totalSize() : 0;
}

std::int64_t FileListViewController::totalFiles() const {
    return counter_ ? counter_->totalFiles() : 0;
}

void FileListViewController::clickItem() {
    startCountThread();
}

// A changed item also asks for the disk colours to be updated, while a changed state needs just a
// repaint.
void FileListViewController::FileViewChange(const Notification& notification) {
    if (notification.name == "OutlineViewItemChange") {
        startCountThread();
        center_.postNotificationName("UpdateDiskInFoColorFormFileListView");
    } else if (notification.name == "FileSizeChange") {
        updateItemSizeLabel(false);
    } else if (notification.name == "OutlineViewItemStateChange") {
        sourceFileListView_->viewport()->update();
    }
}

void FileListViewController::updateItemSizeLabel(bool clear) {
    std::weak_ptr<int> alive = alive_;
    if (clear) {
        mainQueue_.post([this, alive] {
            if (alive.lock())
                itemSizeLabel_->setText(QString());
        });
        return;
    }
    // Many size changes may arrive before the main thread gets to run; they share one waiting
    // refresh.
    if (labelRefreshPending_.exchange(true))
        return;
    mainQueue_.post([this, alive] {
        if (!alive.lock())
            return;
        // Cleared before the totals are read, so a change that arrives during the update queues
        // another refresh and is not lost.
        labelRefreshPending_ = false;
        itemSizeLabel_->setText(labelText());
    });
}

QString FileListViewController::labelText() const {
    return QStringLiteral("%1 File(s)     Size : %2")
        .arg(QString::number(static_cast<qint64>(totalFiles())),
             QString::fromStdString(stringFromFileSize(totalSize())));
}
