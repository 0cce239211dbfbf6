#include "MainWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QPointer>
#include <QPushButton>

#include "Common/AlertSheet.h"
#include "DiskUtil/DiskJobs.h"
#include "DiskUtil/DiskUtil.h"
#include "Duplicate/DuplicatePlan.h"
#include "LogData/LogData.h"
#include "ThunderboltDevice/DVSScanDevice.h"
#include "ThunderboltDevice/DVSThunderboltInfo.h"
#include "Ulvane_MainWindows/Views/CopyActionViewController/CopyActionViewController.h"
#include "Ulvane_MainWindows/Views/DiskInfoViewController/DiskInfoViewController.h"
#include "Ulvane_MainWindows/Views/ProgressBarViewController/ProgressBarViewController.h"

namespace {
QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

// The window does not respond while a disk command runs; the cursor says so.
class BusyCursor {
public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

std::string describe(const DiskUtilInfo& disk) {
    return disk.diskPath().value_or("(no device)") + " (model " + disk.diskModule().value_or("unknown") +
           ", serial " + disk.diskSN().value_or("unknown") + ")";
}
} // namespace

void MainWindow::EraseDisk() {
    const DVSThunderboltInfo* enclosure = chosenEnclosure();
    if (!enclosure) {
        logData_->ToLogFile(DuplicatePlan::kNoEnclosureText);
        AlertSheet::openOK(this, qs(DuplicatePlan::kNoEnclosureTitle), qs(DuplicatePlan::kNoEnclosureText));
        returnToIdle();
        return;
    }
    DiskInfoViewController& disk = *diskInfoViewCtrl_;
    const DiskJobs::NameFields names{disk.SlotA().toStdString(), disk.SlotB().toStdString(),
                                     disk.SlotC().toStdString(), disk.SlotD().toStdString()};
    const std::string format = actionViewCtrl_->formatTypeString().toStdString();
    if (format.empty()) {
        const std::string text = "No file system can be made on this machine, so no disk can be erased.";
        logData_->ToLogFile(text);
        AlertSheet::openOK(this, QStringLiteral("Warning"), qs(text));
        returnToIdle();
        return;
    }
    eraseJobs_ = DiskJobs::eraseJobs(*enclosure, format, names, disk.SlotAisSource());
    if (const auto refusal = DiskJobs::nameRefusal(eraseJobs_, format)) {
        logData_->ToLogFile(*refusal);
        AlertSheet::openOK(this, QStringLiteral("Warning"), qs(*refusal));
        returnToIdle();
        return;
    }
    if (eraseJobs_.empty()) {
        runErase();
        return;
    }
    QPointer<MainWindow> self(this);
    AlertSheet::open(this, qs(DiskJobs::kConfirmTitle), qs(DiskJobs::confirmationText(eraseJobs_)),
                     {{QStringLiteral("OK"),
                       [self] {
                           if (self)
                               self->runErase();
                       }},
                      {QStringLiteral("Cancel"), [self] {
                           if (self)
                               self->StopDuplicate();
                       }}});
}

void MainWindow::runErase() {
    const std::string sourceRoot =
        DuplicatePlan::sourceRoot(diskInfoViewCtrl_->Source().toStdString(), settings_);
    diskTool_->setDiskArray(DiskJobs::diskUtilJobs(eraseJobs_));
    diskTool_->setDiskFormat(actionViewCtrl_->formatTypeString().toStdString());
    diskTool_->setKeepPaths({sourceRoot});
    diskTool_->setEraseCheck([this, sourceRoot](const DiskUtilInfo& job) {
        // Disks may have been swapped or renumbered since the enclosure was chosen: look again.
        if (refreshRegistry_)
            refreshRegistry_();
        DVSScanDevice fresh(registry_, runner_, settings_);
        fresh.setDetectOption(uiVersion_.toStdString());
        fresh.resetArray("All");
        fresh.scanTBDevice();
        fresh.scanOtherDevice();
        fresh.scanOtherTBDevice();
        return DiskJobs::wrongDiskProblem(
            job, DiskJobs::allDisks(fresh.tbArray(), fresh.otherDiskArray(), fresh.otherTBArray()),
            sourceRoot);
    });
    BusyCursor busy;
    diskTool_->startEraseDiskThread();
}

void MainWindow::eraseDiskFinished() {
    actionViewCtrl_->setIsErasing(false);
    setProgressMsg(QString());
    if (refreshRegistry_)
        refreshRegistry_();
    scanDevice_->resetArray("Bayset");
    scanDevice_->scanTBDevice();
    setTargetDiskInfo();
    if (!diskTool_->failures().empty()) {
        const DiskUtil::Failure& failure = diskTool_->failures().front();
        std::string bay = "a destination bay";
        for (const auto& job : eraseJobs_) {
            if (job.info.diskPath() == failure.disk.diskPath())
                bay = job.bay;
        }
        const std::string text = "The disk in " + bay + ", " + describe(failure.disk) +
                                 ", could not be erased as \"" + failure.disk.diskVolume().value_or("") +
                                 "\": " + failure.message + "\n\nThe run was stopped; nothing was copied.";
        logData_->ToLogFile("Erase failed: " + text);
        AlertSheet::openOK(this, QStringLiteral("Erase Failed"), qs(text));
        returnToIdle();
        return;
    }
    progressBarViewCtrl_->setViewForCopy();
    setFileProgerss(0);
    setTotalProgerss(0);
    setRunButtons(QStringLiteral("Cancel"), true, false);
    actionViewCtrl_->setIsDuplicating(true);
    CopyFile();
}

void MainWindow::enableEjectButtons() {
    DiskInfoViewController& disk = *diskInfoViewCtrl_;
    disk.EjectTargetDiskBtn()->setEnabled(true);
    // The startup volume is never ejected from here.
    disk.EjectSourceDiskBtn()->setEnabled(disk.SourcePopup()->currentText() != qs(settings_.loginName));
}

bool MainWindow::runEject(const std::vector<DiskUtilInfo>& jobs) {
    bool ejected = false;
    std::vector<DiskUtil::Failure> failures;
    {
        BusyCursor busy;
        diskTool_->setDiskArray(jobs);
        ejected = diskTool_->EjectDisks();
        failures = diskTool_->failures();
        diskTool_->setDiskArray({});
    }
    // The ejected disks leave the registry.
    if (refreshRegistry_)
        refreshRegistry_();
    setProgressMsg(QString());
    if (ejected)
        return true;
    std::string text =
        failures.size() == 1 ? "This disk could not be ejected:\n" : "These disks could not be ejected:\n";
    for (const auto& failure : failures) {
        const std::string line = settings_.volumesRoot + "/" + failure.disk.diskVolume().value_or("") +
                                 " on " + describe(failure.disk) + ": " + failure.message;
        logData_->ToLogFile("Eject failed: " + line);
        text += "\n" + line;
    }
    AlertSheet::openOK(this, QStringLiteral("Eject Failed"), qs(text));
    return false;
}

void MainWindow::EjectSourceDisk() {
    DiskInfoViewController& disk = *diskInfoViewCtrl_;
    disk.EjectSourceDiskBtn()->setEnabled(false);
    disk.EjectTargetDiskBtn()->setEnabled(false);
    const QString name = disk.SourcePopup()->currentText();
    const auto jobs = DiskJobs::ejectSourceJobs(name.toStdString(), isTBDevDiskArrayVolumes(name),
                                                scanDevice_->tbArray(), scanDevice_->otherDiskArray());
    // A failed eject leaves every display as it is: the disk is still there.
    if (!jobs.empty() && runEject(jobs)) {
        setSourceDiskInfo();
        setRunButtons(actionViewCtrl_->StartBtn()->text(), true, true);
    }
    enableEjectButtons();
}

void MainWindow::EjectTargetDisks() {
    DiskInfoViewController& disk = *diskInfoViewCtrl_;
    disk.EjectSourceDiskBtn()->setEnabled(false);
    disk.EjectTargetDiskBtn()->setEnabled(false);
    const auto jobs = DiskJobs::ejectTargetJobs(scanDevice_->tbArray(), disk.SlotAisSource());
    if (!jobs.empty() && runEject(jobs)) {
        setSourceDiskInfo();
        setTargetDiskInfo();
        for (const char* bay : {"Slot-A", "Slot-B", "Slot-C", "Slot-D"})
            disk.setTextColor(QLatin1String(bay), Qt::black);
        setRunButtons(actionViewCtrl_->StartBtn()->text(), true, true);
    }
    enableEjectButtons();
}
