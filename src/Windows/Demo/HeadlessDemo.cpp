#include "HeadlessDemo.h"

#include <filesystem>

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>

#include "Common/ProgressIndicator.h"
#include "FileCopy/FileCopy.h"
#include "LogData/LogData.h"
#include "OutlineViewController/FileSystemItem.h"
#include "Ulvane_MainWindows/MainWindow.h"
#include "Ulvane_MainWindows/Views/CopyActionViewController/CopyActionViewController.h"
#include "Ulvane_MainWindows/Views/DiskInfoViewController/DiskInfoViewController.h"
#include "Ulvane_MainWindows/Views/FileListViewController/FileListViewController.h"
#include "Ulvane_MainWindows/Views/FileListViewController/OutlineViewDataSource.h"
#include "Ulvane_MainWindows/Views/ProgressBarViewController/ProgressBarViewController.h"
#include "Ulvane_MainWindows/Views/TBDeviceViewController/TBDeviceViewController.h"

namespace {
constexpr int kPollMs = 50;
constexpr int kCountPolls = 60 * 1000 / kPollMs;    // a minute for the size count
constexpr int kRunPolls = 30 * 60 * 1000 / kPollMs; // half an hour for the run

qint64 countedEntries(const std::filesystem::path& root) {
    qint64 n = 0;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(root, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
        n += !it->is_directory() && it->path().filename().string().front() != '.' ? 1 : 0;
    return n;
}
} // namespace

HeadlessDemo::HeadlessDemo(MainWindow& window, QString outputFolder, Finished finished, QObject* parent)
    : QObject(parent), window_(window), outputFolder_(std::move(outputFolder)),
      finished_(std::move(finished)) {
    QDir().mkpath(outputFolder_);
    timer_.setInterval(kPollMs);
    connect(&timer_, &QTimer::timeout, this, [this] { poll(); });
    timer_.start();
}

void HeadlessDemo::fail(const QString& why) {
    timer_.stop();
    step_ = Step::done;
    finished_(false, QStringLiteral("headless demo: ") + why);
}

QMessageBox* HeadlessDemo::openAlert() const {
    for (QMessageBox* box : window_.findChildren<QMessageBox*>()) {
        if (box->isVisible())
            return box;
    }
    return nullptr;
}

bool HeadlessDemo::saveProgressPicture() {
    return window_.grab().save(outputFolder_ + QStringLiteral("/progress.png"));
}

bool HeadlessDemo::saveAlertPicture(QMessageBox& box) {
    // The alert is a sheet of the window: draw it over the window's top edge, as the user sees it.
    QPixmap picture = window_.grab();
    const QPixmap sheet = box.grab();
    QPainter painter(&picture);
    painter.fillRect(picture.rect(), QColor(0, 0, 0, 60));
    painter.drawPixmap((picture.width() - sheet.width()) / 2, 0, sheet);
    painter.end();
    return picture.save(outputFolder_ + QStringLiteral("/closing-alert.png"));
}

void HeadlessDemo::poll() {
    ++polls_;
    switch (step_) {
    case Step::chooseEnclosure: {
        QComboBox* chooser = window_.tbDeviceViewCtrl()->tbDevicePopup();
        if (chooser->count() < 2)
            return fail(QStringLiteral("the machine has no enclosure"));
        chooser->setCurrentIndex(1);
        window_.tbDeviceViewCtrl()->selectTBDevicePopup();
        OutlineViewDataSource& outline = *window_.filelistViewCtrl()->dataSource();
        if (outline.rowCount() == 0)
            return fail(QStringLiteral("the source volume shows no files"));
        // A click walks the tick box through its states: click until the whole volume is ticked.
        const QModelIndex root = outline.index(0, 0);
        for (int clicks = 0; clicks < 3 && outline.itemAt(root)->isChecked() != 1; ++clicks)
            outline.setData(root, Qt::Checked, Qt::CheckStateRole);
        if (outline.itemAt(root)->isChecked() != 1)
            return fail(QStringLiteral("the source volume cannot be ticked"));
        expectedFiles_ = countedEntries(FileSystemItem::repoRoot());
        step_ = Step::waitForCount;
        polls_ = 0;
        return;
    }
    case Step::waitForCount:
        if (window_.filelistViewCtrl()->totalFiles() < expectedFiles_) {
            if (polls_ > kCountPolls)
                fail(QStringLiteral("the size count did not end: %1 of %2 files")
                         .arg(window_.filelistViewCtrl()->totalFiles())
                         .arg(expectedFiles_));
            return;
        }
        window_.setTargetDiskInfoColor();
        step_ = Step::start;
        return;
    case Step::start:
        window_.ActionViewCtrl()->Duplicate();
        step_ = Step::running;
        polls_ = 0;
        return;
    case Step::running:
        break;
    case Step::done:
        return;
    }

    if (polls_ > kRunPolls)
        return fail(QStringLiteral("the run did not end"));
    CopyActionViewController& action = *window_.ActionViewCtrl();
    if (action.isDuplicating() && destinations_.isEmpty()) {
        for (const std::string& destination : window_.fileCopy()->job().DesFileArray)
            destinations_ << QString::fromStdString(destination);
    }
    // The picture is taken once the run is well under way: a message shown and the bars moved.
    const double total = window_.totalProgress()->doubleValue();
    const bool underWay =
        !window_.messageText()->text().isEmpty() &&
        (total >= 0.6 || (total >= 0.2 && !window_.progressBarViewCtrl()->RateLabel()->text().isEmpty()));
    if (!progressSaved_ && action.isDuplicating() && underWay) {
        if (!saveProgressPicture())
            return fail(QStringLiteral("cannot save the progress picture in ") + outputFolder_);
        progressSaved_ = true;
    }
    QMessageBox* box = openAlert();
    if (!box)
        return;
    if (box->text() != QLatin1String("File Copy Completed")) {
        // The over-size question and the erase question: go on.
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == QLatin1String("OK")) {
                button->click();
                return;
            }
        }
        return fail(QStringLiteral("unexpected alert: ") + box->text() + QStringLiteral(": ") +
                    box->informativeText());
    }
    if (!progressSaved_ && !saveProgressPicture())
        return fail(QStringLiteral("cannot save the progress picture in ") + outputFolder_);
    if (!saveAlertPicture(*box))
        return fail(QStringLiteral("cannot save the alert picture in ") + outputFolder_);
    QString report = QStringLiteral("Closing alert: ") + box->informativeText() + QStringLiteral("\nCopies:");
    for (const QString& destination : destinations_)
        report += QStringLiteral("\n  ") + destination;
    report += QStringLiteral("\nRun log: ") + QString::fromStdString(window_.logData()->logFilePath()) +
              QStringLiteral("\nPictures: ") + outputFolder_ + QStringLiteral("/progress.png, ") +
              outputFolder_ + QStringLiteral("/closing-alert.png");
    timer_.stop();
    step_ = Step::done;
    for (QAbstractButton* button : box->buttons())
        button->click();
    finished_(true, report);
}
