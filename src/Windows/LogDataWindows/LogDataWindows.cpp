#include "LogDataWindows.h"

#include "LogData/LogFileFolder.h"
#include "LogDataWindows/LogFileDataSource.h"
#include "LogDataWindows/ManifestCheckWindow.h"
#include "System/Diagnostics.h"
#include "TouchBar/TouchBarItem.h"
#include "TouchBar/TouchBarStrip.h"

#include <algorithm>

#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QSplitter>
#include <QTextCursor>
#include <QVBoxLayout>

namespace {
// Small enough that inserting one piece stays well under a frame or two.
constexpr qsizetype textPieceSize = 256 * 1024;
} // namespace

LogDataWindows::LogDataWindows(const MachineSettings& settings, QWidget* parent)
    : QWidget(parent), logDirPath_(settings.documentsFolder), dataSource_(new LogFileDataSource(this)),
      myLogFileView_(new QTreeView), myLogFileTextView_(new QPlainTextEdit),
      refreshButton_(new QPushButton(QStringLiteral("Refresh"))),
      cleanAllButton_(new QPushButton(QStringLiteral("Clean All"))),
      checkDiskButton_(new QPushButton(QStringLiteral("Check Disk Against Its Manifest…"))),
      touchBarStrip_(new TouchBarStrip) {
    Diagnostics::log("LogDirPath = [" + logDirPath_ + "]");
    setWindowTitle(QStringLiteral("Log Data"));
    resize(860, 520);

    myLogFileView_->setObjectName(QStringLiteral("myLogFileView"));
    myLogFileView_->setModel(dataSource_);
    myLogFileView_->setHeaderHidden(true);
    myLogFileView_->setRootIsDecorated(false);
    myLogFileView_->setItemsExpandable(false);
    myLogFileView_->setUniformRowHeights(true);
    myLogFileView_->setSelectionMode(QAbstractItemView::SingleSelection);
    myLogFileView_->setSelectionBehavior(QAbstractItemView::SelectRows);
    myLogFileView_->setEditTriggers(QAbstractItemView::NoEditTriggers);

    myLogFileTextView_->setObjectName(QStringLiteral("myLogFileTextView"));
    myLogFileTextView_->setReadOnly(true);
    myLogFileTextView_->setUndoRedoEnabled(false);
    myLogFileTextView_->setLineWrapMode(QPlainTextEdit::NoWrap);
    myLogFileTextView_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

    auto* splitter = new QSplitter(Qt::Horizontal);
    splitter->addWidget(myLogFileView_);
    splitter->addWidget(myLogFileTextView_);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({240, 620});

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    checkDiskButton_->setObjectName(QStringLiteral("checkDiskButton"));
    buttons->addWidget(checkDiskButton_);
    buttons->addStretch(1);
    buttons->addWidget(refreshButton_);
    buttons->addWidget(cleanAllButton_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* content = new QVBoxLayout;
    content->setContentsMargins(10, 10, 10, 10);
    content->setSpacing(8);
    content->addWidget(splitter, 1);
    content->addLayout(buttons);
    layout->addLayout(content, 1);
    layout->addWidget(touchBarStrip_);

    connect(myLogFileView_, &QAbstractItemView::clicked, this, [this] { SelectedItem(); });
    connect(refreshButton_, &QPushButton::clicked, this, &LogDataWindows::refreshItem);
    connect(cleanAllButton_, &QPushButton::clicked, this, &LogDataWindows::cleanAllItem);
    connect(checkDiskButton_, &QPushButton::clicked, this, &LogDataWindows::chooseDiskToCheck);
    feedTimer_.setInterval(0);
    connect(&feedTimer_, &QTimer::timeout, this, &LogDataWindows::feedNextPiece);

    touchBarStrip_->setTouchBar(makeTouchBar());
}

LogDataWindows::~LogDataWindows() {
    // The worker captures this, so it must be joined while the object is still whole. A call it
    // has already queued is discarded by Qt together with the receiver.
    stopTextLoad();
}

void LogDataWindows::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Show events also come when a closed window is opened again; the list, selection and text
    // then stay as they were.
    if (!loaded_) {
        loaded_ = true;
        windowDidLoad();
    }
}

void LogDataWindows::windowDidLoad() {
    updateLogFileView();
    myLogFileView_->expandAll();
    // In an empty folder there is no row 0: nothing gets selected, and SelectedItem returns
    // without loading.
    selectRow(0);
    SelectedItem();
}

void LogDataWindows::updateLogFileView() {
    dataSource_->reloadWithRootPath(logDirPath_);
}

int LogDataWindows::selectedRow() const {
    // The view is in single selection mode, so the first row is the one that counts; -1 stands for
    // no selection.
    const auto rows = myLogFileView_->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void LogDataWindows::selectRow(int row) {
    const auto index = dataSource_->index(row, 0);
    if (!index.isValid())
        return;
    // These flags add to the selection without clearing it, so call this only when nothing is
    // selected, as after a model reset. It does not load the text; that takes a call to
    // SelectedItem.
    myLogFileView_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::Select |
                                                                 QItemSelectionModel::Rows);
}

void LogDataWindows::SelectedItem() {
    const int row = selectedRow();
    if (row < 0)
        return;
    updateLogFileTextView(logDirPath_ + "/" + dataSource_->fileNameAt(row).toStdString());
}

void LogDataWindows::updateLogFileTextView(const std::string& path) {
    stopTextLoad();
    myLogFileTextView_->clear();
    const auto generation = ++textGeneration_;
    readerBusy_ = true;
    reader_ = std::jthread([this, path, generation](std::stop_token stop) {
        auto text = LogFileFolder::readLogText(path, stop);
        if (stop.stop_requested())
            return;
        auto decoded = text ? QString::fromStdString(*text) : QString();
        text.reset();
        mainQueue_.post(
            [this, generation, decoded = std::move(decoded)] { startFeeding(generation, decoded); });
    });
}

// Brings both stages of a load to rest. Raising the number outdates a call that the worker queued
// before it was joined. The join blocks the main thread until the worker has seen the stop request
// or finished its read.
void LogDataWindows::stopTextLoad() {
    ++textGeneration_;
    if (reader_.joinable()) {
        reader_.request_stop();
        reader_.join();
    }
    readerBusy_ = false;
    feedTimer_.stop();
    pendingText_.clear();
    pendingOffset_ = 0;
}

void LogDataWindows::startFeeding(std::uint64_t generation, QString text) {
    if (generation != textGeneration_)
        return;
    readerBusy_ = false;
    pendingText_ = std::move(text);
    pendingOffset_ = 0;
    if (pendingText_.isEmpty()) {
        // With no text there is no piece to insert, so the end is announced here and the timer
        // never starts.
        emit logTextShown();
        return;
    }
    feedTimer_.start();
}

void LogDataWindows::feedNextPiece() {
    const auto size = pendingText_.size();
    // Sizes count UTF-16 units. In a text of 600000 units the first piece may reach 262144; if the
    // last line feed before that is at index 262100, the piece ends at 262101 and the next one
    // starts there.
    qsizetype end = std::min(size, pendingOffset_ + textPieceSize);
    if (end < size) {
        // End the piece after a line feed where there is one, and never inside a surrogate pair.
        const auto lineEnd = pendingText_.lastIndexOf(QLatin1Char('\n'), end - 1);
        // The backward search can run past the start of this piece; a line feed found there was
        // inserted earlier, and -1 means there is none.
        if (lineEnd >= pendingOffset_)
            end = lineEnd + 1;
        else if (pendingText_.at(end - 1).isHighSurrogate())
            --end;
    }
    // Inserting through a document cursor works although the view is read-only.
    QTextCursor cursor(myLogFileTextView_->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(pendingText_.sliced(pendingOffset_, end - pendingOffset_));
    // The view's own cursor rode along with the first insertion; put it back at the top so reading
    // starts there and the later pieces, added at the end, leave it alone.
    if (pendingOffset_ == 0)
        myLogFileTextView_->moveCursor(QTextCursor::Start);
    pendingOffset_ = end;
    if (pendingOffset_ >= size) {
        feedTimer_.stop();
        pendingText_.clear();
        pendingOffset_ = 0;
        // Emitted last, when the timer and buffer are already reset, so a slot may ask for another
        // log at once.
        emit logTextShown();
    }
}

bool LogDataWindows::isLoadingText() const {
    // The first flag covers reading, the timer covers inserting. startFeeding passes from one to
    // the other within a single call, so the main thread sees no gap between them.
    return readerBusy_ || feedTimer_.isActive();
}

void LogDataWindows::removeLog(const std::string& path) {
    // A path that may not be deleted is passed over. A failed removal is logged and the callers
    // carry on, as they get no result.
    if (!LogFileFolder::mayDelete(path))
        return;
    if (const auto error = LogFileFolder::removeLogFile(path))
        Diagnostics::log("Error removing file at path: " + path + ": " + *error);
}

void LogDataWindows::DeleteItem() {
    if (dataSource_->rowCount() == 0)
        return;
    // Taken before the reload, which clears the selection. Deleting row 3, for example, leads to
    // row 2 being selected.
    const int row = selectedRow();
    if (row < 0)
        return;
    removeLog(logDirPath_ + "/" + dataSource_->fileNameAt(row).toStdString());
    updateLogFileView();
    myLogFileView_->expandAll();
    // After the first row the new first row is selected, so the Delete key keeps working.
    if (selectedRow() < 0)
        selectRow(std::max(row - 1, 0));
    // The text follows the selection: the log now selected, or nothing once the last log is gone.
    if (selectedRow() >= 0) {
        SelectedItem();
    } else {
        // A load still under way would otherwise fill the view again after it is cleared.
        stopTextLoad();
        myLogFileTextView_->clear();
    }
}

void LogDataWindows::refreshItem() {
    // Only the list is read again; the text view keeps what it shows, and a load under way goes
    // on.
    updateLogFileView();
}

void LogDataWindows::cleanAllItem() {
    // The folder is asked for its names once, before the first removal, and not again on each
    // pass.
    for (const auto& name : LogFileFolder::logFileNames(logDirPath_, false)) {
        removeLog(logDirPath_ + "/" + name);
        updateLogFileView();
        myLogFileView_->expandAll();
        // This moves the selection without reading the log, so no pass starts a load.
        selectRow(0);
    }
    stopTextLoad();
    myLogFileTextView_->clear();
}

void LogDataWindows::chooseDiskToCheck() {
    auto* chooser = new QFileDialog(this, QStringLiteral("Check Disk Against Its Manifest"));
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    chooser->setFileMode(QFileDialog::Directory);
    chooser->setOption(QFileDialog::ShowDirsOnly);
    connect(chooser, &QFileDialog::fileSelected, this,
            [this](const QString& folder) { checkDisk(folder.toStdString()); });
    chooser->open();
}

ManifestCheckWindow* LogDataWindows::checkDisk(const std::string& folder) {
    // A window of its own that goes with the log browser, so that its check never outlives the program.
    auto* window = new ManifestCheckWindow(folder, this);
    window->setWindowFlag(Qt::Window);
    window->show();
    return window;
}

void LogDataWindows::keyReleaseEvent(QKeyEvent* event) {
    // A held key also sends repeated releases. Leaving them out means that holding Delete removes
    // one log, not a run of them.
    if (event->isAutoRepeat()) {
        QWidget::keyReleaseEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Down:
    case Qt::Key_Up:
        // Arrows in the text view move through the text; reloading it there would jump back to the top.
        if (!myLogFileView_->hasFocus()) {
            QWidget::keyReleaseEvent(event);
            return;
        }
        // The list moved its selection when the key was pressed, so the release loads the row
        // where it came to rest.
        SelectedItem();
        break;
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        DeleteItem();
        break;
    default:
        QWidget::keyReleaseEvent(event);
        return;
    }
    event->accept();
}

std::shared_ptr<TouchBar> LogDataWindows::makeTouchBar() {
    auto bar = std::make_shared<TouchBar>();
    // The bar itself lists only identifiers; the items come from touchBarMakeItemForIdentifier on
    // this window.
    bar->setDelegate(this);
    bar->setDefaultItemIdentifiers({refreshButtonIdentifier, cleanAllButtonIdentifier});
    return bar;
}

std::unique_ptr<TouchBarItem> LogDataWindows::touchBarMakeItemForIdentifier(TouchBar&,
                                                                            const QString& identifier) {
    // Stays null for an identifier that is neither of the two, and null is then returned.
    std::unique_ptr<CustomTouchBarItem> item;
    if (identifier == refreshButtonIdentifier)
        item = std::make_unique<CustomTouchBarItem>(identifier, QStringLiteral("Refresh"), QIcon(),
                                                    [this] { refreshItem(); });
    else if (identifier == cleanAllButtonIdentifier)
        item = std::make_unique<CustomTouchBarItem>(identifier, QStringLiteral("Clean All"), QIcon(),
                                                    [this] { cleanAllItem(); });
    if (item)
        item->setVisibilityPriority(TouchBarPriority::high);
    return item;
}
