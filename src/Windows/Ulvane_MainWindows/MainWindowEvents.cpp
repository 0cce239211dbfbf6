/*
 * Turns volume notifications, named application events and key presses into calls on the main
 * window. monitorVolumesDevice and monitorEvent subscribe the window; UserEventChange then picks
 * the action by the event's name. Hardware changes end in a delayed rescan, which is held back
 * while a run is active or its closing alert is open. The flags hotPlugDuringRun_ and
 * rescanAfterAlert_ remember a rescan put off in this way. eventFilter takes over the Tab key
 * while erasing is ticked.
 */
#include "MainWindow.h"

#include <chrono>
#include <utility>

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>

#include "EventCenter/EventCenter.h"
#include "EventCenter/MainQueue.h"
#include "FileCopy/FileCopy.h"
#include "LogData/LogData.h"
#include "Ulvane_MainWindows/Views/CopyActionViewController/CopyActionViewController.h"
#include "Ulvane_MainWindows/Views/DiskInfoViewController/DiskInfoViewController.h"

namespace {
constexpr std::chrono::milliseconds kRescanDelay(500);
}

// monitorEvent subscribes to this list and UserEventChange has a branch for each entry. A new
// event needs both: a name added only here arrives and is ignored.
const std::vector<std::string>& MainWindow::observedEventNames() {
    static const std::vector<std::string> names = {
        "BackupFinish",
        "FileCopyMessage",
        "DiskMessage",
        "EraseDiskFinish",
        "FileProgress",
        "TotalProgress",
        "SelectTBDeviceFormTBDevView",
        "SelectSourceDiskFormDiskInfoView",
        "EjectSourceDiskFormDiskInfoView",
        "EjectTargetDisksFormTDiskInfoView",
        "UpdateDiskInFoColorFormFileListView",
        "ClickStartBtnFormActionView",
        "ClickVerifyBtnFormActionView",
        "ClickEraseBtnFormActionView",
        "TBDeviceAttached",
        "TBDeviceDeattached",
    };
    return names;
}

void MainWindow::monitorVolumesDevice() {
    for (const char* name : {kDidMountNotification, kDidUnmountNotification, kDidRenameVolumeNotification})
        volumeCenter_.addObserver([this](const Notification&) { devicevolumesChanged(); }, name);
}

void MainWindow::monitorEvent() {
    for (const std::string& name : observedEventNames())
        center_.addObserver([this](const Notification& n) { UserEventChange(n); }, name);
}

// The QPointer turns null if the window is destroyed during the 500 ms wait, so the late callback
// then does nothing. Whether an alert is open is judged when the delay ends, not when the rescan
// is requested.
void MainWindow::scheduleRescan() {
    QPointer<MainWindow> self(this);
    mainQueue_.postDelayed(kRescanDelay, [self] {
        if (self)
            self->rescanUnlessAlerting();
    });
}

void MainWindow::rescanUnlessAlerting() {
    // A rescan under the alert that ends a run would change the window behind it: it waits for the answer.
    if (runEndAlert_) {
        // However many rescans are held back under one alert, the flag leads to a single new one
        // when it closes.
        rescanAfterAlert_ = true;
        return;
    }
    rescanDevice();
}

void MainWindow::showRunEndAlert(QMessageBox* alert) {
    runEndAlert_ = alert;
    // Clearing runEndAlert_ comes first: it keeps no pointer to a closed alert and lets the rescan
    // scheduled next pass the check in rescanUnlessAlerting. The exchange resets the flag, so one
    // delay is not paid back twice.
    connect(alert, &QDialog::finished, this, [this] {
        runEndAlert_ = nullptr;
        if (std::exchange(rescanAfterAlert_, false))
            scheduleRescan();
    });
}

// Mounts and unmounts during a run are dropped, not remembered, unlike attached or detached
// devices, which set hotPlugDuringRun_. BackupFinish reads the volumes again itself.
void MainWindow::devicevolumesChanged() {
    if (!actionViewCtrl_->isErasing() && !actionViewCtrl_->isDuplicating())
        scheduleRescan();
}

void MainWindow::UserEventChange(const Notification& notification) {
    const std::string& name = notification.name;
    if (name == "TBDeviceAttached" || name == "TBDeviceDeattached") {
        // A rescan mid-run would drop the choices the run depends on: it waits for the run's end.
        if (actionViewCtrl_->isErasing() || actionViewCtrl_->isDuplicating())
            hotPlugDuringRun_ = true;
        else
            scheduleRescan();
    } else if (name == "SelectTBDeviceFormTBDevView") {
        tbDevSelectionChange();
    } else if (name == "SelectSourceDiskFormDiskInfoView") {
        SourceDiskSelectionChange();
    } else if (name == "EjectTargetDisksFormTDiskInfoView") {
        EjectTargetDisks();
    } else if (name == "EjectSourceDiskFormDiskInfoView") {
        EjectSourceDisk();
    } else if (name == "UpdateDiskInFoColorFormFileListView") {
        setTargetDiskInfoColor();
    } else if (name == "ClickStartBtnFormActionView") {
        doDuplicate();
    } else if (name == "ClickVerifyBtnFormActionView") {
        // lockForRun leaves this choice open, so it can also arrive in the middle of a copy.
        fileCopy_->setBVerifyFiles(actionViewCtrl_->verifyFiles());
    } else if (name == "ClickEraseBtnFormActionView") {
        // Unticking reloads the bays from the scanned disks, which replaces names typed for the
        // erase. The marks are judged again in both cases.
        const bool erase = actionViewCtrl_->EraseDiskCheckBox()->isChecked();
        diskInfoViewCtrl_->setTargetDiskVolumeEditable(erase);
        if (!erase)
            setTargetDiskInfo();
        setTargetDiskInfoColor();
    } else if (name == "FileCopyMessage") {
        const std::string message = notification.value<std::string>("MessageInfo").value_or(std::string());
        // A file that could not be copied is logged, not shown; the start of a verification is shown only.
        if (notification.value<std::string>(FileCopy::kMessageKindKey) != FileCopy::kCopyFailureKind)
            setProgressMsg(QString::fromStdString(message));
        if (message != "Verifying File ...")
            logData_->ToLogFile(message);
    } else if (name == "FileProgress") {
        // An event without a value leaves the bar where it is instead of setting it back to zero.
        if (const std::optional<float> value = notification.value<float>("FileProgress"))
            setFileProgerss(*value);
    } else if (name == "TotalProgress") {
        if (const std::optional<float> value = notification.value<float>("TotalProrgress"))
            setTotalProgerss(*value);
    } else if (name == "DiskMessage") {
        const std::string message = notification.value<std::string>("DiskMsgInfo").value_or(std::string());
        setProgressMsg(QString::fromStdString(message));
        logData_->ToLogFile(message);
    } else if (name == "BackupFinish") {
        BackupFinish();
    } else if (name == "EraseDiskFinish") {
        // A finish that arrives after the user cancelled finds isErasing already cleared by
        // returnToIdle and is ignored.
        if (actionViewCtrl_->isErasing())
            eraseDiskFinished();
    }
}

// Only key events for widgets of this window are handled here; alerts and other windows keep their
// usual Tab. isWidgetType has to be tested before the cast to QWidget.
bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    const bool key = event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease;
    if (!key || !watched->isWidgetType() || static_cast<QWidget*>(watched)->window() != this)
        return QMainWindow::eventFilter(watched, event);
    const auto& keyEvent = *static_cast<QKeyEvent*>(event);
    const bool erasing = actionViewCtrl_ && actionViewCtrl_->EraseDiskCheckBox()->isChecked();
    if (event->type() == QEvent::KeyPress) {
        // While the destination names are edited, Tab walks them in our order rather than Qt's.
        if (keyEvent.key() == Qt::Key_Tab && erasing) {
            // Returning true swallows the press, so Qt does not move the focus itself. The move is
            // made on release, and tabPressed_ ties that release to a press taken here.
            tabPressed_ = true;
            return true;
        }
        return QMainWindow::eventFilter(watched, event);
    }
    // A release is offered to the focused control and then to each parent: take it once.
    if (keyEvent.key() == Qt::Key_Tab && tabPressed_) {
        tabPressed_ = false;
        keyUp(keyEvent);
    }
    return QMainWindow::eventFilter(watched, event);
}

// The tick is checked again because it may have changed between press and release.
void MainWindow::keyUp(const QKeyEvent& event) {
    if (event.key() == Qt::Key_Tab && actionViewCtrl_ && actionViewCtrl_->EraseDiskCheckBox()->isChecked())
        diskInfoViewCtrl_->changeTargetDiskFocus();
}
