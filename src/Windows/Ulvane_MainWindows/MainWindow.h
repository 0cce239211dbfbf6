#pragma once

#include <memory>

#include <QIcon>
#include <QMainWindow>
#include <QString>

#include "System/MachineSettings.h"
#include "Ulvane_MainWindows/FrameGeometry.h"

class CopyActionViewController;
class DiskInfoViewController;
class EventCenter;
class MainQueue;
class ProgressBarViewController;
class ProgressIndicator;
class QLabel;
class QPushButton;
class TBDeviceViewController;
class TouchBarButton;

// The main window and the coordinator: it owns the panels and the long-lived objects, embeds the panels,
// runs the start-up sequence and switches between the chooser (0), working (1) and progress (2) layouts.
// The panels never call it; it reacts to their events.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // Window width and the heights of the three layouts, in points.
    static constexpr int kWindowWidth = 635;
    static constexpr int kChooserHeight = 200;
    static constexpr int kWorkingHeight = 685;
    static constexpr int kProgressHeight = 740;

    MainWindow(EventCenter& center, MainQueue& mainQueue, MachineSettings settings,
               QWidget* parent = nullptr);
    ~MainWindow() override;

    const QString& UIVersion() const { return uiVersion_; }
    void setUIVersion(const QString& edition) { uiVersion_ = edition; }
    const MachineSettings& machineSettings() const { return settings_; }

    // Start-up.
    void startMainWindow();
    void initWindowItems();
    void initTBDeviceView();
    void initDiskInfoView();
    void initFileListView();
    void initCopyActionView();
    void initProgressBar();

    // Layouts and the progress area.
    void displayDialog(int layout, bool animate);
    int currentLayout() const { return layout_; }
    // The window frame a layout asks for (screen points, origin at the bottom left): x and width kept,
    // height from the layout, centred vertically on the screen. A layout other than 1 or 2 counts as 0.
    static PointFrame frameForLayout(int layout, const PointFrame& window, const PointFrame& screen);
    void hiddenPrpgressBar(bool hidden);
    void setProgressMsg(const QString& message);
    void setFileProgerss(float value);
    void setTotalProgerss(float value);

    // The icon of the volume at root: its own ".VolumeIcon.icns" when it can be read, else ExtDiskIcon;
    // 32x32. The last one loaded is kept as VolumeIcon.
    QIcon loadVolumeIcon(const QString& volumeRoot);

    // Panels.
    TBDeviceViewController* tbDeviceViewCtrl() const { return tbDeviceViewCtrl_; }
    DiskInfoViewController* diskInfoViewCtrl() const { return diskInfoViewCtrl_; }
    CopyActionViewController* ActionViewCtrl() const { return actionViewCtrl_; }
    ProgressBarViewController* progressBarViewCtrl() const { return progressBarViewCtrl_; }

    // Containers and controls of the window.
    QWidget* TBDeviceView() const { return tbDeviceView_; }
    QWidget* DiskInfoView() const { return diskInfoView_; }
    QWidget* FileListView() const { return fileListView_; }
    QWidget* CopyActionView() const { return copyActionView_; }
    QWidget* ProgressView() const { return progressView_; }
    QLabel* messageText() const;
    ProgressIndicator* fileProgress() const;
    ProgressIndicator* totalProgress() const;
    QLabel* BannerLogo() const { return bannerLogo_; }
    QLabel* CopyRightsLabel() const { return copyRightsLabel_; }
    QLabel* VerLabel() const { return verLabel_; }
    QLabel* UIVer() const { return uiVer_; }
    QPushButton* HelpBtn() const { return helpBtn_; }
    TouchBarButton* theBarBtn_Copy() const { return theBarBtn_Copy_; }

    const QIcon& SysDiskIcon() const { return sysDiskIcon_; }
    const QIcon& IntDiskIcon() const { return intDiskIcon_; }
    const QIcon& ExtDiskIcon() const { return extDiskIcon_; }
    const QIcon& VolumeIcon() const { return volumeIcon_; }

private:
    void embedPanel(QWidget* container, QWidget* panel, const PointFrame& containerFrame);
    void placeFooter(double contentHeight);

    EventCenter& center_;
    MainQueue& mainQueue_;
    MachineSettings settings_;
    QString uiVersion_;
    int layout_ = 0;

    QIcon sysDiskIcon_;
    QIcon intDiskIcon_;
    QIcon extDiskIcon_;
    QIcon volumeIcon_;
    TouchBarButton* theBarBtn_Copy_;

    QWidget* content_;
    QLabel* bannerLogo_;
    QWidget* tbDeviceView_;
    QWidget* diskInfoView_;
    QWidget* fileListView_;
    QWidget* copyActionView_;
    QWidget* progressView_;
    QLabel* copyRightsLabel_;
    QLabel* verLabel_;
    QLabel* uiVer_;
    QPushButton* helpBtn_;

    TBDeviceViewController* tbDeviceViewCtrl_ = nullptr;
    DiskInfoViewController* diskInfoViewCtrl_ = nullptr;
    CopyActionViewController* actionViewCtrl_ = nullptr;
    ProgressBarViewController* progressBarViewCtrl_ = nullptr;
};
