/*
 * Forwards calls from tests to a main window they already hold, adding no logic or state of its
 * own, so what a test sees is the window's own behaviour. A test wraps its window with the helper
 * at the end and calls steps, reads widgets or asks for layout figures through the result.
 */
#pragma once

#include <memory>

#include <QIcon>
#include <QString>

#include "Ulvane_MainWindows/FrameGeometry.h"
#include "Ulvane_MainWindows/MainWindow.h"

// The inner steps and widgets of the main window that only its tests use: the program reaches them
// through the window's events and panels.
class MainWindowTestAccess {
public:
    // Explicit, so a window never turns into this wrapper unnoticed.
    explicit MainWindowTestAccess(MainWindow& window) : window_(window) {}

    // These run the window's own steps directly, on the caller's thread and with whatever state
    // the window has at that moment. The names must match the window's members letter for letter,
    // odd spellings included.
    void tbDevSelectionChange() { window_.tbDevSelectionChange(); }
    void rescanDevice() { window_.rescanDevice(); }
    void EjectTargetDisks() { window_.EjectTargetDisks(); }
    bool isTBDevDiskArrayVolumes(const QString& name) const { return window_.isTBDevDiskArrayVolumes(name); }
    std::shared_ptr<const DVSThunderboltInfo> chosenEnclosure() const { return window_.chosenEnclosure(); }
    void doDuplicate() { window_.doDuplicate(); }
    DVSScanDevice* ScanDevice() const { return window_.ScanDevice(); }
    EventCenter& copyWorkerCenter() { return window_.copyWorkerCenter(); }

    void displayDialog(int layout, bool animate) { window_.displayDialog(layout, animate); }
    // Static like the member behind it: the frame follows from the arguments alone, so layouts can
    // be checked without a window.
    static PointFrame frameForLayout(int layout, const PointFrame& window, const PointFrame& screen) {
        return MainWindow::frameForLayout(layout, window, screen);
    }
    static int layoutHeight(int layout) { return MainWindow::layoutHeight(layout); }
    int chromeHeight() const { return window_.chromeHeight(); }
    void hiddenPrpgressBar(bool hidden) { window_.hiddenPrpgressBar(hidden); }
    void setProgressMsg(const QString& message) { window_.setProgressMsg(message); }
    void setFileProgerss(float value) { window_.setFileProgerss(value); }
    void setTotalProgerss(float value) { window_.setTotalProgerss(value); }
    QIcon loadVolumeIcon(const QString& volumeRoot) { return window_.loadVolumeIcon(volumeRoot); }

    // Const here covers only the wrapper: the reference inside still gives full access, so a test
    // can change the widgets it gets. The wrapper takes no ownership of them.
    QWidget* TBDeviceView() const { return window_.TBDeviceView(); }
    QWidget* DiskInfoView() const { return window_.DiskInfoView(); }
    QWidget* FileListView() const { return window_.FileListView(); }
    QWidget* CopyActionView() const { return window_.CopyActionView(); }
    QWidget* ProgressView() const { return window_.ProgressView(); }
    QLabel* messageText() const { return window_.messageText(); }
    ProgressIndicator* fileProgress() const { return window_.fileProgress(); }
    ProgressIndicator* totalProgress() const { return window_.totalProgress(); }
    QLabel* BannerLogo() const { return window_.BannerLogo(); }
    QLabel* CopyRightsLabel() const { return window_.CopyRightsLabel(); }
    QLabel* VerLabel() const { return window_.VerLabel(); }
    QLabel* UIVer() const { return window_.UIVer(); }
    QPushButton* HelpBtn() const { return window_.HelpBtn(); }
    TouchBarButton* theBarBtn_Copy() const { return window_.theBarBtn_Copy(); }
    MainTouchBar* mainTouchBar() const { return window_.mainTouchBar(); }
    TouchBarStrip* touchBarStrip() const { return window_.touchBarStrip(); }

    // Passed on by reference, so the window's accessors must return references too; a returned
    // temporary would be gone before the test could use it.
    const QIcon& SysDiskIcon() const { return window_.SysDiskIcon(); }
    const QIcon& IntDiskIcon() const { return window_.IntDiskIcon(); }
    const QIcon& ExtDiskIcon() const { return window_.ExtDiskIcon(); }
    const QIcon& VolumeIcon() const { return window_.VolumeIcon(); }

private:
    // A reference, not a copy: the window must outlive the wrapper, and copies of the wrapper all
    // act on the same window.
    MainWindow& window_;
};

// Allows one-line use such as inside(window).rescanDevice(). It takes a non-const reference, so a
// temporary window is refused at compile time. Inline because several test sources may include
// this header.
inline MainWindowTestAccess inside(MainWindow& window) {
    return MainWindowTestAccess(window);
}
