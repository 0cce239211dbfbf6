/*
 * Builds the main window and takes it through start-up. The constructor makes the containers,
 * footer labels, touch bar and first scanner; the panels, copy engine, disk tool, log and device
 * monitor come only with startMainWindow(), so their pointers are null until then. The edition has
 * to be set between the two, because the scanner and the footer read it during start-up. Copy
 * events travel from workerCenter_ through copyEvents_ to center_ on the main queue, while the
 * disk tool and the device monitor are given center_ directly. The destructor stops the worker
 * threads before the panels are deleted.
 */
#include "MainWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>

#include "BuildSettings.h"
#include "Common/ElidedLabel.h"
#include "Edition/Edition.h"
#include "EventCenter/EventCenter.h"
#include "DiskUtil/DiskUtil.h"
#include "EventCenter/EventRelay.h"
#include "FileCopy/FileCopy.h"
#include "LogData/LogData.h"
#include "ThunderboltDevice/DVSScanDevice.h"
#include "ThunderboltDevice/ThunderBoltMonitor.h"
#include "TouchBar/TouchBarButton.h"
#include "Ulvane_MainWindows/Views/CopyActionViewController/CopyActionViewController.h"
#include "Ulvane_MainWindows/Views/DiskInfoViewController/DiskInfoViewController.h"
#include "Ulvane_MainWindows/Views/FileListViewController/FileListViewController.h"
#include "Ulvane_MainWindows/Views/ProgressBarViewController/ProgressBarViewController.h"
#include "Ulvane_MainWindows/Views/TBDeviceViewController/TBDeviceViewController.h"
#include "Help/WebPages.h"
#include "Resources/WindowResources.h"

namespace {

// Panels and the banner keep their distance from the top of the window when it shrinks; they are laid
// out for the tallest layout. Only the footer (copyright, version, edition, help) sits on the bottom.
constexpr double kContentHeight = MainWindow::kProgressHeight;

// In these frames y counts upward from the bottom of the 740-point content, and neighbours touch:
// the banner ends at 670 + 70 = 740, the disk info and enclosure panels end at 670 where it
// begins, the file list ends at 170 + 430 = 600 under the enclosure panel, and the copy actions
// end at 115 + 55 = 170. Changing one height means moving its neighbours too.
constexpr PointFrame kBannerFrame{0, 670, MainWindow::kWindowWidth, 70};
constexpr PointFrame kTBDeviceFrame{15, 600, 300, 70};
constexpr PointFrame kDiskInfoFrame{320, 170, 300, 500};
constexpr PointFrame kFileListFrame{15, 170, 300, 430};
constexpr PointFrame kCopyActionFrame{15, 115, 605, 55};

QWidget* makeContainer(QWidget* parent, const QString& name) {
    auto* container = new QWidget(parent);
    container->setObjectName(name);
    return container;
}

// Returned as a plain QLabel, though it is an ElidedLabel. The font is sized in pixels, so the
// line keeps its height whatever the screen's DPI.
QLabel* makeLine(QWidget* parent, const QString& name) {
    auto* label = new ElidedLabel(parent);
    label->setObjectName(name);
    QFont small = label->font();
    small.setPixelSize(11);
    label->setFont(small);
    return label;
}

// The banner image fitted into the banner area with its proportions kept, the rest of the area in the
// colour of its right edge so that its gradient runs on.
QPixmap bannerImage(const QSize& area) {
    const QImage banner(QStringLiteral(":/TS_Banner.png"));
    // A missing resource gives an empty pixmap; going on would read a pixel from an image without
    // any.
    if (banner.isNull())
        return QPixmap();
    // The image fills the area in one direction only. One of 1270x100 in a 635x70 area becomes
    // 635x50 and is drawn at y = (70 - 50) / 2 = 10, flush left, so spare width appears on the
    // right.
    const QImage fitted = banner.scaled(area, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPixmap canvas(area);
    canvas.fill(QColor(fitted.pixel(fitted.width() - 1, 1)));
    QPainter painter(&canvas);
    painter.drawImage(QPoint(0, (area.height() - fitted.height()) / 2), fitted);
    return canvas;
}

// The program's icon as the desktop's icon theme has it installed, else the same images built in.
QIcon appIcon() {
    QIcon builtIn;
    // Each size is registered separately so that Qt can pick the closest image instead of scaling
    // a single one.
    for (const int size : {16, 32, 64, 256})
        builtIn.addFile(QStringLiteral(":/app-icon-%1.png").arg(size), QSize(size, size));
    return QIcon::fromTheme(QString::fromUtf8(BuildSettings::appID), builtIn);
}

// A theme icon where the desktop has one, else our own image; always as a 32x32 image.
QIcon diskIcon(const char* themeName, const char* fallback) {
    const QIcon icon = QIcon::fromTheme(QLatin1String(themeName), QIcon(QLatin1String(fallback)));
    // QIcon::pixmap() may return less than the size asked for, as it does not enlarge small
    // images, or more on a high-density screen; the explicit scaling makes the result exactly
    // 32x32.
    return QIcon(icon.pixmap(32, 32).scaled(32, 32, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

} // namespace

// Members are initialised in the order the header declares them, not the order of this list:
// content_ has to stay declared ahead of the widgets that take it as their parent. The settings
// are moved out of services, so the body uses settings_.
MainWindow::MainWindow(MainWindowServices services, QWidget* parent)
    : QMainWindow(parent), center_(services.center), volumeCenter_(services.volumeCenter),
      mainQueue_(services.mainQueue), registry_(services.registry), runner_(services.runner),
      diskJobs_(services.diskJobs), settings_(std::move(services.settings)),
      refreshRegistry_(std::move(services.refreshRegistry)), buses_(std::move(services.buses)),
      disksScanned_(std::move(services.disksScanned)),
      theBarBtn_Copy_(
          new TouchBarButton(QStringLiteral("TouchBarCopyItem"), QStringLiteral("Duplicate"), this)),
      content_(new QWidget(this)), bannerLogo_(new QLabel(content_)),
      tbDeviceView_(makeContainer(content_, QStringLiteral("TBDeviceView"))),
      diskInfoView_(makeContainer(content_, QStringLiteral("DiskInfoView"))),
      fileListView_(makeContainer(content_, QStringLiteral("FileListView"))),
      copyActionView_(makeContainer(content_, QStringLiteral("CopyActionView"))),
      progressView_(makeContainer(content_, QStringLiteral("ProgressView"))),
      copyRightsLabel_(makeLine(content_, QStringLiteral("CopyRightsLabel"))),
      verLabel_(makeLine(content_, QStringLiteral("VerLabel"))),
      uiVer_(makeLine(content_, QStringLiteral("UIVer"))), helpBtn_(new QPushButton(content_)) {
    WindowResources::ensureLoaded();
    setWindowTitle(QString::fromUtf8(BuildSettings::productName));
    setWindowIcon(appIcon());
    // Comes before the window is sized, because chromeHeight() counts the strip and the menu bar.
    initTouchBar();
    bannerLogo_->setObjectName(QStringLiteral("BannerLogo"));
    setWidgetFrame(bannerLogo_, kBannerFrame, kContentHeight);
    helpBtn_->setObjectName(QStringLiteral("HelpBtn"));
    helpBtn_->setToolTip(QStringLiteral("How to use"));
    connect(helpBtn_, &QPushButton::clicked, this, [this] { Help(); });
    setFixedSize(kWindowWidth, kChooserHeight + chromeHeight());
    placeFooter(kChooserHeight);
    scanDevice_ = std::make_unique<DVSScanDevice>(registry_, runner_, settings_);
    setProgressMsg(QString());
    // Installed on the application, not on the window, so that keys sent to any child control pass
    // through eventFilter() first. Qt removes the filter when the window is destroyed.
    qApp->installEventFilter(this);
}

MainWindow::~MainWindow() {
    // The workers post to this window's panels: stop them before the panels go.
    if (fileCopy_) {
        // Stop is requested before waiting; otherwise closing the window would last as long as the
        // rest of the copy. Both pointers tested here are null if the window was never started.
        fileCopy_->stopCopyThread();
        fileCopy_->waitForCopyThreads();
    }
    if (filelistViewCtrl_)
        filelistViewCtrl_->stopCountThread();
}

// The former scanner is destroyed here together with its lists, so pointers taken from
// ScanDevice() earlier must not be used afterwards.
void MainWindow::setScanDevice(std::unique_ptr<DVSScanDevice> scanner) {
    scanDevice_ = std::move(scanner);
}
void MainWindow::setTBMonitor(std::unique_ptr<ThunderBoltMonitor> monitor) {
    tbMonitor_ = std::move(monitor);
}
void MainWindow::setLogData(std::unique_ptr<LogData> log) {
    logData_ = std::move(log);
}
// Replacing the engine destroys the old one, whose destructor joins its worker: the call can block
// until that thread has ended.
void MainWindow::setFileCopy(std::unique_ptr<FileCopy> engine) {
    fileCopy_ = std::move(engine);
}
void MainWindow::setDiskTool(std::unique_ptr<DiskUtil> diskTool) {
    diskTool_ = std::move(diskTool);
}

// initWindowItems() has to run first, since the later steps use the panels and the monitor it
// creates.
void MainWindow::startMainWindow() {
    initWindowItems();
    // The scanner was made in the constructor, before the edition was known, so it is told now,
    // ahead of the first scan.
    scanDevice_->setDetectOption(uiVersion_.toStdString());
    scanAllDevices();
    tbMonitor_->MonitorInit();
    monitorVolumesDevice();
    monitorEvent();
    actionViewCtrl_->setIsDuplicating(false);
    actionViewCtrl_->setIsErasing(false);
    // The destination names can be edited only while the erase box is ticked, because a new name
    // is given by formatting.
    diskInfoViewCtrl_->setTargetDiskVolumeEditable(actionViewCtrl_->EraseDiskCheckBox()->isChecked());
    displayDialog(0, false);
    centreHorizontally();
}

// Creates what the constructor left out. The relay is connected before the copy engine exists, so
// no event of the worker can be posted ahead of it.
void MainWindow::initWindowItems() {
    copyEvents_ = std::make_unique<EventRelay>(workerCenter_, center_, mainQueue_);
    copyEvents_->relay("FileCopyMessage");
    // A progress value is out of date as soon as a newer one exists, so these two events ask for
    // the latest only; the message and finish events keep the default delivery.
    copyEvents_->relay("FileProgress", EventRelay::Delivery::latest);
    copyEvents_->relay("TotalProgress", EventRelay::Delivery::latest);
    copyEvents_->relay("BackupFinish");
    fileCopy_ = std::make_unique<FileCopy>(workerCenter_, settings_);
    diskTool_ = std::make_unique<DiskUtil>(center_, runner_, settings_);
    logData_ = std::make_unique<LogData>(settings_);
    rateTimer_ = new QTimer(this);
    // Twice a second; the timer is only prepared here and not started.
    rateTimer_->setInterval(500);
    connect(rateTimer_, &QTimer::timeout, this, [this] { refreshRateLine(); });
    tbMonitor_ = std::make_unique<ThunderBoltMonitor>(registry_, center_);
    logData_->initLogFile();
    initTBDeviceView();
    initDiskInfoView();
    initFileListView();
    initCopyActionView();
    initProgressBar();

    copyRightsLabel_->setText(QString::fromUtf8(BuildSettings::copyright));
    verLabel_->setText(QStringLiteral("Version : %1").arg(QString::fromUtf8(BuildSettings::version)));
    // An edition without a line of its own leaves the label empty and hidden.
    const std::optional<std::string> editionLine = Edition::editionLine(uiVersion_.toStdString());
    uiVer_->setText(QString::fromStdString(editionLine.value_or(std::string())));
    uiVer_->setHidden(!editionLine);
    bannerLogo_->setPixmap(bannerImage(QSize(kBannerFrame.width, kBannerFrame.height)));
    helpBtn_->setIcon(QIcon(QStringLiteral(":/icon22@2x.png")));
    helpBtn_->setIconSize(QSize(21, 21));
    // Placed again now that the labels and the help button have their contents. At start-up
    // layout_ is still 0, which gives a content height of 200.
    placeFooter(layoutHeight(layout_));

    sysDiskIcon_ = diskIcon("user-home", ":/HomeFolderIcon.png");
    intDiskIcon_ = diskIcon("drive-harddisk", ":/InternalDiskIcon.png");
    extDiskIcon_ = diskIcon("drive-removable-media", ":/ExternalDiskIcon.png");
}

// Puts a panel into its container, which owns and deletes it from then on. The panel is laid out
// relative to the container, hence 0, 0, while the container gets its place in the window.
// Reparenting hides a widget in Qt, so show() has to follow setParent().
void MainWindow::embedPanel(QWidget* container, QWidget* panel, const PointFrame& containerFrame) {
    panel->setParent(container);
    panel->setGeometry(0, 0, qRound(containerFrame.width), qRound(containerFrame.height));
    panel->show();
    setWidgetFrame(container, containerFrame, kContentHeight);
}

// Like the other panel initialisers below, this creates the panel only if there is none and then
// embeds it, so a repeated call places the same panel again. The panel is created without a parent
// and gets one in embedPanel().
void MainWindow::initTBDeviceView() {
    if (!tbDeviceViewCtrl_)
        tbDeviceViewCtrl_ = new TBDeviceViewController(center_);
    embedPanel(tbDeviceView_, tbDeviceViewCtrl_, kTBDeviceFrame);
}

void MainWindow::initDiskInfoView() {
    if (!diskInfoViewCtrl_)
        diskInfoViewCtrl_ = new DiskInfoViewController(center_);
    embedPanel(diskInfoView_, diskInfoViewCtrl_, kDiskInfoFrame);
}

// This panel has a count thread, which the window's destructor stops.
void MainWindow::initFileListView() {
    if (!filelistViewCtrl_)
        filelistViewCtrl_ = new FileListViewController(center_, mainQueue_, settings_);
    embedPanel(fileListView_, filelistViewCtrl_, kFileListFrame);
}

// The disk tool and the format types offered here come from the same settings that DiskUtil was
// built with.
void MainWindow::initCopyActionView() {
    if (!actionViewCtrl_)
        actionViewCtrl_ =
            new CopyActionViewController(center_, std::nullopt, settings_.diskTool, settings_.formatTypes);
    embedPanel(copyActionView_, actionViewCtrl_, kCopyActionFrame);
}
