/*
 * Drives the main window through one complete copy without a user and saves three pictures of it.
 * Control passes through timers, never a blocking wait: start chains its steps with waitFor,
 * startRun starts the copy, and watchRun then polls until the closing alert appears. The list of
 * saved pictures doubles as state, since its length tells which ones are done. Success and failure
 * both end in finish, which hands the outcome to the callback.
 */
#include "HeadlessDemo.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QTimer>

#include "Common/ProgressIndicator.h"
#include "FileCopy/FileCopy.h"
#include "LogData/LogData.h"
#include "OutlineViewController/FileSystemItem.h"
#include "Ulvane_MainWindows/MainWindow.h"
#include "Ulvane_MainWindows/Views/CopyActionViewController/CopyActionViewController.h"
#include "Ulvane_MainWindows/Views/FileListViewController/FileListViewController.h"
#include "Ulvane_MainWindows/Views/FileListViewController/OutlineViewDataSource.h"
#include "Ulvane_MainWindows/Views/ProgressBarViewController/ProgressBarViewController.h"
#include "Ulvane_MainWindows/Views/TBDeviceViewController/TBDeviceViewController.h"

namespace {
constexpr int kStepTimeoutMs = 60000;
constexpr int kPollMs = 50;
// That makes 36000 polls of 50 ms. Polls are counted, not time, so late timer ticks stretch the
// limit.
constexpr qint64 kRunPolls = 30 * 60 * 1000 / kPollMs; // half an hour for the copy

// What the size count of a whole volume reaches: every entry that is not a folder or hidden.
qint64 countedEntries(const std::filesystem::path& root) {
    // The error code ends the walk quietly instead of throwing, and the entries counted so far are
    // returned. A name with a leading dot is left out: "a.txt" adds 1, ".a.txt" adds 0.
    qint64 n = 0;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(root, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
        n += !it->is_directory() && it->path().filename().string().front() != '.' ? 1 : 0;
    return n;
}

QMessageBox* openAlert(QWidget& window) {
    // Closed alerts can stay children of the window until they are deleted, so only a visible one
    // counts.
    for (QMessageBox* box : window.findChildren<QMessageBox*>()) {
        if (box->isVisible())
            return box;
    }
    return nullptr;
}
} // namespace

HeadlessDemo::HeadlessDemo(MainWindow& window, std::filesystem::path outputFolder, Finished finished)
    : window_(window), outputFolder_(std::move(outputFolder)), finished_(std::move(finished)) {}

void HeadlessDemo::start() {
    auto* chooser = window_.tbDeviceViewCtrl();
    // Index 1 is chosen next, so the popup needs at least two entries; entry 0 alone keeps the
    // demo waiting.
    waitFor([chooser] { return chooser->tbDevicePopup()->count() > 1; },
            QStringLiteral("an enclosure to choose"),
            [this, chooser] {
                chooser->tbDevicePopup()->setCurrentIndex(1);
                // Setting the index from code does not emit the combo box's activated signal, so
                // the selection is carried out by a direct call.
                chooser->selectTBDevicePopup();
                waitFor(
                    [this] {
                        return window_.currentLayout() == 1 && window_.filelistViewCtrl()->totalFiles() > 0;
                    },
                    QStringLiteral("the working layout with the counted selection"),
                    [this] { saveScreenshot(QStringLiteral("working-layout.png"), [this] { startRun(); }); });
            });
}

void HeadlessDemo::startRun() {
    // The demo copies without erasing: the blank disk ticked the erase box, untick it as a user would.
    QCheckBox* erase = window_.ActionViewCtrl()->EraseDiskCheckBox();
    // click() emits the clicked signal as a user's click does; setChecked() would not.
    if (erase->isChecked())
        erase->click();
    // A click walks the tick box through its states: click until the whole volume is ticked.
    OutlineViewDataSource& outline = *window_.filelistViewCtrl()->dataSource();
    const QModelIndex root = outline.index(0, 0);
    // The value passed is the same each time; the item's own state, read back after each click,
    // decides whether to go on. Three clicks are the limit, and a missing root item ends the loop
    // at once and is reported as a failure below.
    for (int clicks = 0; clicks < 3 && outline.itemAt(root) && outline.itemAt(root)->isChecked() != 1;
         ++clicks)
        outline.setData(root, Qt::Checked, Qt::CheckStateRole);
    if (!outline.itemAt(root) || outline.itemAt(root)->isChecked() != 1) {
        finish(false, QStringLiteral("could not tick the whole source volume"));
        return;
    }
    const qint64 entries = countedEntries(FileSystemItem::repoRoot());
    // At least, not exactly: the window's count may pass the number found by the separate walk,
    // and equality could then be missed between two polls.
    waitFor([this, entries] { return window_.filelistViewCtrl()->totalFiles() >= entries; },
            QStringLiteral("the count of the whole source volume"),
            [this] {
                window_.setTargetDiskInfoColor();
                // Going through the event loop once more lets events already waiting be handled
                // before the copy starts.
                QTimer::singleShot(kPollMs, this, [this] {
                    window_.ActionViewCtrl()->Duplicate();
                    runTimer_ = new QTimer(this);
                    connect(runTimer_, &QTimer::timeout, this, [this] { watchRun(); });
                    runTimer_->start(kPollMs);
                });
            });
}

void HeadlessDemo::watchRun() {
    // Checked before anything else, so a run stuck behind an alert that keeps coming back ends
    // too.
    if (++runPolls_ > kRunPolls) {
        runTimer_->stop();
        finish(false, QStringLiteral("gave up waiting for the end of the run"));
        return;
    }
    const CopyActionViewController& action = *window_.ActionViewCtrl();
    // Taken while the run is on, and only until the list is filled, so that later polls don't add
    // the same destinations again.
    if (action.isDuplicating() && destinations_.isEmpty()) {
        for (const std::string& destination : window_.fileCopy()->job().DesFileArray)
            destinations_ << QString::fromStdString(destination);
    }
    // The progress screenshot once the run is well under way: a message shown and the bars moved.
    const double total = window_.progressBarViewCtrl()->totalProgress()->doubleValue();
    // From 0.6 the total is enough by itself; from 0.2 a rate must be shown as well. At 0.3 with
    // an empty rate label the picture waits for a later poll.
    const bool underWay =
        action.isDuplicating() && !window_.progressBarViewCtrl()->TextLabel()->text().isEmpty() &&
        (total >= 0.6 || (total >= 0.2 && !window_.progressBarViewCtrl()->RateLabel()->text().isEmpty()));
    // The working layout was saved first, so a second entry means the progress picture is there.
    const bool progressSaved = saved_.size() > 1;
    if (underWay && !progressSaved && !save(window_.grab(), QStringLiteral("progress-layout.png")))
        return;

    QMessageBox* box = openAlert(window_);
    if (!box)
        return;
    if (box->text() != QLatin1String("File Copy Completed")) {
        // The over-size question and the erase confirmation: go on.
        for (QAbstractButton* button : box->buttons()) {
            // One alert is answered per poll, and the next poll looks for another. An alert
            // without an OK button ends the demo as a failure, with its text in the message.
            if (button->text() == QLatin1String("OK")) {
                button->click();
                return;
            }
        }
        runTimer_->stop();
        finish(false, QStringLiteral("unexpected alert: ") + box->text() + QStringLiteral(": ") +
                          box->informativeText());
        return;
    }
    // Stopped before the pictures are taken, so that no later tick handles the closing alert a
    // second time.
    runTimer_->stop();
    // A run too short to be caught under way is shown as it ends.
    if (saved_.size() < 2 && !save(window_.grab(), QStringLiteral("progress-layout.png")))
        return;
    // The alert is a sheet of the window: drawn over the window's top edge, as the user sees it.
    QPixmap picture = window_.grab();
    // Grabbing the window leaves out the alert, which is a window of its own, so it is grabbed
    // separately and painted in.
    const QPixmap sheet = box->grab();
    QPainter painter(&picture);
    painter.fillRect(picture.rect(), QColor(0, 0, 0, 60));
    painter.drawPixmap((picture.width() - sheet.width()) / 2, 0, sheet);
    // The painter must let go of the pixmap before it is saved.
    painter.end();
    if (!save(picture, QStringLiteral("closing-alert.png")))
        return;
    // simplified() turns line breaks into single spaces, such as those AlertSheet adds for narrow
    // screens, and so keeps the entry on one line.
    report_ << QStringLiteral("Closing alert: ") + box->informativeText().simplified();
    for (const QString& destination : destinations_)
        report_ << QStringLiteral("Copies: ") + destination;
    report_ << QStringLiteral("Run log: ") + QString::fromStdString(window_.logData()->logFilePath());
    // Everything needed from the box has been read by now; an AlertSheet box is deleted once it
    // closes.
    for (QAbstractButton* button : box->buttons())
        button->click();
    QStringList lines;
    for (const QString& path : saved_)
        lines << QStringLiteral("Screenshot: ") + path;
    finish(true, (lines + report_).join(QLatin1Char('\n')));
}

// Polls the condition every 50 ms and goes on with then once it holds; after more than a minute
// the demo ends as a failure that names what was missing. The lambda keeps copies of its
// arguments, since this method returns before the first check.
void HeadlessDemo::waitFor(Condition condition, const QString& what, std::function<void()> then) {
    auto* timer = new QTimer(this);
    auto* elapsed = new QElapsedTimer;
    elapsed->start();
    connect(timer, &QTimer::timeout, this, [=, this] {
        if (condition()) {
            // deleteLater because the timer is still emitting the signal that runs this lambda.
            timer->deleteLater();
            delete elapsed;
            // The size count's last label refresh and the colours are queued; let them land first.
            QTimer::singleShot(200, this, then);
        } else if (elapsed->elapsed() > kStepTimeoutMs) {
            timer->deleteLater();
            delete elapsed;
            finish(false, QStringLiteral("gave up waiting for ") + what);
        }
    });
    timer->start(kPollMs);
}

// A failure is fully handled here: polling stops, if it has begun, and the demo is finished.
// Callers only have to return on false.
bool HeadlessDemo::save(const QPixmap& picture, const QString& name) {
    const QString path = QString::fromStdString((outputFolder_ / name.toStdString()).string());
    if (!picture.save(path)) {
        if (runTimer_)
            runTimer_->stop();
        finish(false, QStringLiteral("could not save ") + path);
        return false;
    }
    saved_ << path;
    return true;
}

// If the picture can't be saved, then is not called and the chain of steps ends there.
void HeadlessDemo::saveScreenshot(const QString& name, std::function<void()> then) {
    if (save(window_.grab(), name))
        then();
}

void HeadlessDemo::finish(bool succeeded, const QString& message) {
    if (finished_)
        finished_(succeeded, message);
    // Cleared after the report, so a later call reports nothing.
    finished_ = nullptr;
}
