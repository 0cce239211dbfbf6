/*
 * Sizes and places the main window for its three layouts and feeds its progress panel. Layout 0
 * shows the chooser, 1 adds the working panels and 2 also the progress panel. displayDialog is the
 * single place that sets layout_, which startOffered reads. The progress setters do nothing until
 * initProgressBar has created the panel.
 */
#include "MainWindow.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>

#include "Common/ProgressIndicator.h"
#include "System/Diagnostics.h"
#include "Ulvane_MainWindows/Views/ProgressBarViewController/ProgressBarViewController.h"

namespace {
constexpr PointFrame kProgressFrame{15, 40, 605, 70};
} // namespace

// The controller is created once and reused by a later call. It must exist before the range calls
// below, since fileProgress() and totalProgress() return null without it.
void MainWindow::initProgressBar() {
    if (!progressBarViewCtrl_)
        progressBarViewCtrl_ = new ProgressBarViewController();
    embedPanel(progressView_, progressBarViewCtrl_, kProgressFrame);
    fileProgress()->setIndeterminate(false);
    fileProgress()->setDoubleRange(0, 100);
    totalProgress()->setIndeterminate(false);
    // The two bars use different scales: half done is 50 on the file bar but 0.5 on the total bar.
    totalProgress()->setDoubleRange(0, 1);
    hiddenPrpgressBar(true);
}

QLabel* MainWindow::messageText() const {
    return progressBarViewCtrl_ ? progressBarViewCtrl_->TextLabel() : nullptr;
}

ProgressIndicator* MainWindow::fileProgress() const {
    return progressBarViewCtrl_ ? progressBarViewCtrl_->fileProgress() : nullptr;
}

ProgressIndicator* MainWindow::totalProgress() const {
    return progressBarViewCtrl_ ? progressBarViewCtrl_->totalProgress() : nullptr;
}

// Clears the message as well as the bars. Hiding passes -1 to both and showing passes 0, so a
// negative step stands apart from a run that has just begun.
void MainWindow::hiddenPrpgressBar(bool hidden) {
    setProgressMsg(QString());
    const float value = hidden ? -1.0f : 0.0f;
    setTotalProgerss(value);
    setFileProgerss(value);
}

void MainWindow::setProgressMsg(const QString& message) {
    if (progressBarViewCtrl_)
        progressBarViewCtrl_->TextLabel()->setText(message);
}

void MainWindow::setFileProgerss(float value) {
    if (progressBarViewCtrl_)
        progressBarViewCtrl_->setFileStep(value);
}

void MainWindow::setTotalProgerss(float value) {
    if (progressBarViewCtrl_)
        progressBarViewCtrl_->setTotalStep(value);
}

// Heights are for the content alone; any number other than 1 or 2 gets the chooser's height.
int MainWindow::layoutHeight(int layout) {
    if (layout == 1)
        return kWorkingHeight;
    if (layout == 2)
        return kProgressHeight;
    return kChooserHeight;
}

// Keeps the window's x and width and centres the height: on a screen 1080 high, a height of 600
// gives y = 240.
PointFrame MainWindow::frameForLayout(int layout, const PointFrame& window, const PointFrame& screen) {
    const double height = layoutHeight(layout);
    return PointFrame{window.x, (screen.height - height) * 0.5, window.width, height};
}

void MainWindow::displayDialog(int layout, bool /*animate*/) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect screenGeometry = screen ? screen->geometry() : QRect();
    const PointFrame screenFrame = geometryToFrame(screenGeometry, screenGeometry.height());
    const PointFrame windowFrame = geometryToFrame(geometry(), screenGeometry.height());
    PointFrame next = frameForLayout(layout, windowFrame, screenFrame);
    const double contentHeight = next.height;
    // The menu bar and the strip make the window taller than its content; the whole stays centred.
    const int chrome = chromeHeight();
    // Moving y by half the extra height keeps the centre: with y 240, height 600 and a chrome of
    // 40, the result is y 220 and height 640, still centred on 540.
    next.y -= chrome * 0.5;
    next.height += chrome;
    layout_ = (layout == 1 || layout == 2) ? layout : 0;

    const bool working = layout_ != 0;
    diskInfoView_->setVisible(working);
    fileListView_->setVisible(working);
    copyActionView_->setVisible(working);
    progressView_->setVisible(layout_ == 2);

    const QRect target = frameToGeometry(next, screenGeometry.height());
    // The fixed size is changed first, because setGeometry would otherwise be held to the limits
    // of the previous layout.
    setFixedSize(target.size());
    setGeometry(target);
    if (layout_ != 2)
        hiddenPrpgressBar(true);
    // The footer is placed by the content height kept from before the chrome was added.
    placeFooter(contentHeight);
}

void MainWindow::centreHorizontally() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->geometry();
    // The screen's own x is added because a primary screen need not start at 0. frameGeometry and
    // move both count the window frame, so the y passed back leaves the height on screen
    // unchanged.
    move(area.x() + (area.width() - frameGeometry().width()) / 2, frameGeometry().y());
}

void MainWindow::placeFooter(double contentHeight) {
    setWidgetFrame(copyRightsLabel_, {15, 15, 292, 17}, contentHeight);
    setWidgetFrame(verLabel_, {313, 15, 157, 17}, contentHeight);
    setWidgetFrame(uiVer_, {475, 15, 115, 17}, contentHeight);
    setWidgetFrame(helpBtn_, {597, 10, 25, 25}, contentHeight);
}

// A missing or unreadable icon file falls back to extDiskIcon_; only the unreadable one is logged.
// volumeIcon_ is overwritten by each successful load, but callers receive their own QIcon, so
// entries already in a list keep theirs.
QIcon MainWindow::loadVolumeIcon(const QString& volumeRoot) {
    const QString path = volumeRoot + QStringLiteral("/.VolumeIcon.icns");
    if (!QFileInfo(path).isFile())
        return extDiskIcon_;
    QImageReader reader(path);
    const QImage image = reader.read();
    if (image.isNull()) {
        Diagnostics::log("Cannot read the volume icon " + path.toStdString() + ": " +
                         reader.errorString().toStdString());
        return extDiskIcon_;
    }
    volumeIcon_ =
        QIcon(QPixmap::fromImage(image.scaled(32, 32, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
    return volumeIcon_;
}
