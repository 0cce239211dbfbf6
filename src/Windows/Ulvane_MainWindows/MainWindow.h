#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include <QIcon>
#include <QMainWindow>
#include <QPointer>
#include <QString>

#include "DesktopBuses.h"
#include "DiskUtil/DiskJobs.h"
#include "Duplicate/RunInputs.h"
#include "EventCenter/EventCenter.h"
#include "SleepInhibitor.h"
#include "System/MachineSettings.h"
#include "Ulvane_MainWindows/FrameGeometry.h"

class CommandRunner;
class CopyActionViewController;
class DiskInfoViewController;
class DiskJobClaims;
class DiskUtil;
class DVSScanDevice;
class DVSThunderboltInfo;
class EventRelay;
class FileCopy;
class FileListViewController;
class IORegistry;
class LogData;
class MainQueue;
class MainTouchBar;
struct Notification;
class ProgressBarViewController;
class ProgressIndicator;
class QKeyEvent;
class QLabel;
class QMessageBox;
class QPushButton;
class QTimer;
class TBDeviceViewController;
class ThunderBoltMonitor;
class TouchBarButton;
class TouchBarStrip;

// What the main window works with; all of it outlives the window.
struct MainWindowServices {
    EventCenter& center;       // the application's events
    EventCenter& volumeCenter; // volume mounts, unmounts and renames
    MainQueue& mainQueue;
    IORegistry& registry;
    CommandRunner& runner;
    DiskJobClaims& diskJobs; // the disks an erase or eject works on, whose device events are no hot-plug
    MachineSettings settings;
    // Reads the machine's registry again (a world's tools change it behind the program's back); empty
    // where the registry follows the machine by itself.
    std::function<void()> refreshRegistry;
    // Where a run's lock against sleep and its closing notification go.
    DesktopBuses buses;
    // Told after each scan of the disks: the live machine mounts what new disks of the maker hold. Empty
    // for a world.
    std::function<void(const DVSScanDevice& scanner)> disksScanned;
};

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

    // The names of the three volume events observed on the volume center.
    static constexpr const char* kDidMountNotification = "NSWorkspaceDidMountNotification";
    static constexpr const char* kDidUnmountNotification = "NSWorkspaceDidUnmountNotification";
    static constexpr const char* kDidRenameVolumeNotification = "NSWorkspaceDidRenameVolumeNotification";

    explicit MainWindow(MainWindowServices services, QWidget* parent = nullptr);
    ~MainWindow() override;

    void setUIVersion(const QString& edition) { uiVersion_ = edition; }
    // Start-up, once, after the window is shown and given its edition.
    void startMainWindow();
    // The layout shown: chooser (0), working (1) or progress (2).
    int currentLayout() const { return layout_; }
    // Queued: judges the bays against the selection's size on the main thread and paints each destination
    // black or red by whether it fits.
    void setTargetDiskInfoColor();

    LogData* logData() const { return logData_.get(); }
    FileCopy* fileCopy() const { return fileCopy_.get(); }

    // Panels.
    FileListViewController* filelistViewCtrl() const { return filelistViewCtrl_; }
    TBDeviceViewController* tbDeviceViewCtrl() const { return tbDeviceViewCtrl_; }
    DiskInfoViewController* diskInfoViewCtrl() const { return diskInfoViewCtrl_; }
    CopyActionViewController* ActionViewCtrl() const { return actionViewCtrl_; }
    ProgressBarViewController* progressBarViewCtrl() const { return progressBarViewCtrl_; }

protected:
    // Tab anywhere in the window: while an erase is chosen its press is kept from Qt's own focus chain
    // and its release goes to keyUp, whichever control has the focus.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The window's tests drive its inner steps and read its widgets through this (tests/support/Qt).
    friend class MainWindowTestAccess;

    const QString& UIVersion() const { return uiVersion_; }

    // Start-up.
    void initWindowItems();
    void initTBDeviceView();
    void initDiskInfoView();
    void initFileListView();
    void initCopyActionView();
    void initProgressBar();

    // Events: the sixteen names observed with UserEventChange, in the order they are registered.
    static const std::vector<std::string>& observedEventNames();
    void monitorVolumesDevice();
    void monitorEvent();
    void devicevolumesChanged();
    void UserEventChange(const Notification& notification);

    // Choosing the enclosure, the source and the destinations.
    void tbDevSelectionChange();
    void rescanDevice();
    bool isTBDevDiskArrayVolumes(const QString& name) const;
    void setSourceDiskInfo();
    void SourceDiskSelectionChange();
    void setTargetDiskInfo();
    // The enclosure picked in the chooser; null while the placeholder is selected.
    std::shared_ptr<const DVSThunderboltInfo> chosenEnclosure() const;
    // The user's choices as they stand, and the inputs of a run made from them and the scanner's records.
    // The bays are judged against the size the over-size marks were last painted for.
    RunChoices runChoices() const;
    RunInputs runInputs() const;
    // The title a volume is listed under: the login name for the startup volume, else the mount point's
    // last component.
    QString volumeTitle(const std::string& mountPoint) const;
    // The folder a volume's files are listed from: the home folder for the startup volume.
    QString volumeRootFolder(const std::string& mountPoint) const;

    // A key was released in the window: Tab moves between the destination names while an erase is chosen.
    void keyUp(const QKeyEvent& event);

    // The duplicate run: Start (or Cancel), the run's start, the copy job, cancel and the end of the run.
    void doDuplicate();
    // Whether Start is offered to the user (the working or progress layout).
    bool startOffered() const;
    void StartDuplicate();
    void CopyFile();
    void StopDuplicate();
    // Ends the run with the closing alert.
    void BackupFinish();
    // The erase step of a run, and its end ("EraseDiskFinish").
    void EraseDisk();
    void eraseDiskFinished();
    void EjectSourceDisk();
    void EjectTargetDisks();

    // Layouts and the progress area.
    void displayDialog(int layout, bool animate);
    // The window frame a layout asks for (screen points, origin at the bottom left): x and width kept,
    // height from the layout, centred vertically on the screen. A layout other than 1 or 2 counts as 0.
    static PointFrame frameForLayout(int layout, const PointFrame& window, const PointFrame& screen);
    void hiddenPrpgressBar(bool hidden);
    // Puts the window in the middle of the main screen across; its height and y stay. Start-up only: the
    // layouts keep the window's x after that.
    void centreHorizontally();
    void setProgressMsg(const QString& message);
    void setFileProgerss(float value);
    void setTotalProgerss(float value);

    // The icon of the volume at root: its own ".VolumeIcon.icns" when it can be read, else ExtDiskIcon;
    // 32x32. The last one loaded is kept as VolumeIcon.
    QIcon loadVolumeIcon(const QString& volumeRoot);

    // Owned objects.
    DVSScanDevice* ScanDevice() const { return scanDevice_.get(); }
    void setScanDevice(std::unique_ptr<DVSScanDevice> scanner);
    void setLogData(std::unique_ptr<LogData> log);
    // Where the copy worker posts its events; they reach the window on the main thread.
    EventCenter& copyWorkerCenter() { return workerCenter_; }
    void setFileCopy(std::unique_ptr<FileCopy> engine);
    DiskUtil* diskTool() const { return diskTool_.get(); }
    void setDiskTool(std::unique_ptr<DiskUtil> diskTool);
    ThunderBoltMonitor* TBMonitor() const { return tbMonitor_.get(); }
    void setTBMonitor(std::unique_ptr<ThunderBoltMonitor> monitor);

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

    void embedPanel(QWidget* container, QWidget* panel, const PointFrame& containerFrame);
    void placeFooter(double contentHeight);
    // Makes the volume at mountPoint the source (none when absent) and lists its files.
    void listSource(const std::optional<std::string>& mountPoint);
    void refuseEnclosure(const QString& text);
    void tellNotAuthorized(const DVSThunderboltInfo& enclosure);
    void scheduleRescan();
    void rescanUnlessAlerting();
    // The alert that ends a run (the closing alert or an erase failure): a rescan that falls due while it
    // is open runs after it has been answered.
    void showRunEndAlert(QMessageBox* alert);
    // Hands the scanner's fresh records to disksScanned.
    void disksWereScanned();
    // The scanner's three lists made anew, and the chooser listing the enclosures found.
    void scanAllDevices();
    // Duplicate run helpers (MainWindowDuplicate.cpp, MainWindowDisks.cpp).
    // What Start offers: a run to begin ("Start", "Duplicate" on the strip) or the run under way to cancel.
    enum class StartAction { start, cancel };
    void setRunButtons(StartAction action, bool startEnabled, bool barEnabled);
    // Checks the new names and asks before an erase, in the working layout; the run begins on OK.
    void confirmAndStart();
    // Locks every choice a run depends on; Verify stays free.
    void lockForRun(bool locked);
    void returnToIdle();
    // The note on the blank disks a plain copy leaves out, or absent.
    std::optional<std::string> blankBayNote() const;
    void runErase();
    // A scan of the whole machine made now, apart from the one the window shows.
    std::unique_ptr<DVSScanDevice> scanAfresh();
    // Ejects the disks; a failure is logged and shown, and the answer is false.
    bool runEject(const std::vector<DiskUtilInfo>& jobs);
    void enableEjectButtons();
    void refreshRateLine();
    // The end of a run, told to the desktop when neither the window nor one of its alerts is active:
    // whoever walked away hears of it.
    void notifyIfInactive(const std::string& title, const std::string& text);

    EventCenter& center_;
    EventCenter& volumeCenter_;
    MainQueue& mainQueue_;
    IORegistry& registry_;
    CommandRunner& runner_;
    DiskJobClaims& diskJobs_;
    MachineSettings settings_;
    std::function<void()> refreshRegistry_;
    DesktopBuses buses_;
    SleepInhibitor sleepLock_; // held from the start of a run to its end
    std::function<void(const DVSScanDevice&)> disksScanned_;
    QString uiVersion_;
    int layout_ = 0;
    bool tabPressed_ = false;

    QIcon sysDiskIcon_;
    QIcon intDiskIcon_;
    QIcon extDiskIcon_;
    QIcon volumeIcon_;
    TouchBarButton* theBarBtn_Copy_;
    // The copy worker posts here; the relay hands its events to center_ on the main thread. Both outlive
    // the engine, whose destructor joins the worker.
    EventCenter workerCenter_;
    std::unique_ptr<EventRelay> copyEvents_;
    std::unique_ptr<LogData> logData_;
    std::unique_ptr<FileCopy> fileCopy_;
    std::unique_ptr<DiskUtil> diskTool_;
    std::unique_ptr<ThunderBoltMonitor> tbMonitor_;
    std::unique_ptr<DVSScanDevice> scanDevice_;
    std::optional<std::string> sourceMountPoint_; // the volume whose files are listed
    std::uint64_t judgedBytes_ = 0;               // the selection size the over-size marks were painted for
    RunInputs run_;                               // the inputs of the run begun last, as confirmed
    std::vector<DiskJobs::EraseJob> eraseJobs_;
    std::vector<std::string> eraseRefusals_; // the bays the run will not erase, and why
    DiskJobs::BayMask runBays_{};            // the bays this run erases (when it does) and copies to
    bool hotPlugDuringRun_ = false;
    QPointer<QMessageBox> runEndAlert_;
    bool rescanAfterAlert_ = false;
    // The blank disks seen when the erase box was last ticked for them: the user's untick holds until
    // the bays hold other blank disks.
    std::string blankDisksSeen_;
    std::size_t runDestinations_ = 0;
    std::vector<std::string> runDestinationNames_; // the bay of each destination root, in the job's order
    std::chrono::steady_clock::time_point copyStarted_;
    QTimer* rateTimer_ = nullptr;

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

    FileListViewController* filelistViewCtrl_ = nullptr;
    TBDeviceViewController* tbDeviceViewCtrl_ = nullptr;
    DiskInfoViewController* diskInfoViewCtrl_ = nullptr;
    CopyActionViewController* actionViewCtrl_ = nullptr;
    ProgressBarViewController* progressBarViewCtrl_ = nullptr;

    // Help and the touch bar strip (MainWindowTouchBar.cpp). The strip sits below the layout's content and
    // the menu bar, when there is one, above it: the window is their height taller than its layout.
    void Help();
    MainTouchBar* mainTouchBar() const { return mainTouchBar_; }
    TouchBarStrip* touchBarStrip() const { return touchBarStrip_; }
    // What the menu bar and the strip add to the height of the layout's content.
    int chromeHeight() const;
    // The height of a layout's content: 200, 685 or 740 (any number other than 1 or 2 counts as 0).
    static int layoutHeight(int layout);
    void initTouchBar();

    MainTouchBar* mainTouchBar_ = nullptr;
    TouchBarStrip* touchBarStrip_ = nullptr;
};
