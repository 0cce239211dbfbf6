/*
 * Carries out the window's disk commands: the erase step of a run and the ejecting of source and
 * destination disks. An erase goes from runErase() to the disk tool, and eraseDiskFinished() then
 * either starts the copy or ends the run. Both ejects go through runEject(), which reports
 * failures itself. The commands share one disk tool, so its job list is set before each of them,
 * and the device nodes are claimed meanwhile so that their events do not count as hot-plug.
 */
#include "MainWindow.h"

#include <QApplication>
#include <QPointer>
#include <QPushButton>

#include "Common/AlertSheet.h"
#include "DiskUtil/DiskJobClaims.h"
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
    // Qt keeps override cursors on a stack, so each one set needs exactly one restore. Tying the
    // pair to a scope keeps that true on every way out, and copying is ruled out because a copy
    // would restore twice.
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

// Jobs without a device path are left out, so the result can be shorter than the job list.
std::vector<std::string> diskNodes(const std::vector<DiskUtilInfo>& jobs) {
    std::vector<std::string> nodes;
    for (const DiskUtilInfo& job : jobs) {
        if (job.diskPath())
            nodes.push_back(*job.diskPath());
    }
    return nodes;
}

// Missing details are named, not dropped: a disk at /dev/sdb with no known model and serial 123
// reads "/dev/sdb (model unknown, serial 123)".
std::string describe(const DiskUtilInfo& disk) {
    return disk.diskPath().value_or("(no device)") + " (model " + disk.diskModule().value_or("unknown") +
           ", serial " + disk.diskSN().value_or("unknown") + ")";
}
} // namespace

// The result is a separate scanner, so the lists behind the window's display and the user's
// choices stay as they are.
std::unique_ptr<DVSScanDevice> MainWindow::scanAfresh() {
    // Disks may have been swapped or renumbered since the enclosure was chosen: look again.
    if (refreshRegistry_)
        refreshRegistry_();
    auto fresh = std::make_unique<DVSScanDevice>(registry_, runner_, settings_);
    fresh->setDetectOption(uiVersion_.toStdString());
    // All lists are emptied and then filled by the three scans, because the erase check looks for
    // the disk among all of them.
    fresh->resetArray("All");
    fresh->scanTBDevice();
    fresh->scanOtherDevice();
    fresh->scanOtherTBDevice();
    return fresh;
}

void MainWindow::EraseDisk() {
    // The jobs were made, checked and confirmed before the run began.
    runErase();
}

// The claim and the busy cursor both last until this function returns. The job list, format, paths
// to keep and check must all be in place before the erase is started.
void MainWindow::runErase() {
    const std::string sourceRoot = run_.source.root;
    const std::vector<DiskUtilInfo> jobs = DiskJobs::diskUtilJobs(eraseJobs_);
    // The erase's device events (new partitions and file systems) are its own, not a hot-plug.
    const DiskJobClaims::Claim claim = diskJobs_.claim(diskNodes(jobs));
    diskTool_->setDiskArray(jobs);
    diskTool_->setDiskFormat(run_.format);
    diskTool_->setKeepPaths({sourceRoot});
    // Asks before an erase whether the device path still leads to the confirmed disk, using a new
    // scan for each call. The tool keeps this function, so sourceRoot is captured by value and
    // does not depend on this call's locals.
    diskTool_->setEraseCheck([this, sourceRoot](const DiskUtilInfo& job) {
        const std::unique_ptr<DVSScanDevice> fresh = scanAfresh();
        return DiskJobs::wrongDiskProblem(
            job, DiskJobs::allDisks(fresh->tbArray(), fresh->otherDiskArray(), fresh->otherTBArray()),
            sourceRoot);
    });
    BusyCursor busy;
    diskTool_->startEraseDiskThread();
}

// Takes over once the erase has ended, with or without success. The bays are scanned again first,
// since formatting changed their volumes and both the display and the copy need the new records.
void MainWindow::eraseDiskFinished() {
    actionViewCtrl_->setIsErasing(false);
    setProgressMsg(QString());
    if (refreshRegistry_)
        refreshRegistry_();
    scanDevice_->resetArray("Bayset");
    scanDevice_->scanTBDevice();
    disksWereScanned();
    setTargetDiskInfo();
    // One failed disk stops the whole run, even if others were erased. Only the first failure is
    // put in the alert.
    if (!diskTool_->failures().empty()) {
        const DiskUtil::Failure& failure = diskTool_->failures().front();
        std::string bay = "a destination bay";
        for (const auto& job : eraseJobs_) {
            // The failure knows its disk but not its bay, so the bay is found by device path;
            // without a match the general wording above stays.
            if (job.info.diskPath() == failure.disk.diskPath())
                bay = job.bay;
        }
        // The tool's own message says what the disk holds now: untouched, wiped, or formatted but not
        // mounted.
        const std::string text = "Erasing the disk in " + bay + ", " + describe(failure.disk) + ", as \"" +
                                 failure.disk.diskVolume().value_or("") + "\" failed: " + failure.message +
                                 "\n\nThe run was stopped; nothing was copied.";
        logData_->ToLogFile("Erase failed: " + text);
        notifyIfInactive("Erase Failed", text);
        showRunEndAlert(AlertSheet::openOK(this, QStringLiteral("Erase Failed"), qs(text)));
        returnToIdle();
        return;
    }
    // With all disks erased the same run goes on to the copy: the progress area switches over,
    // both bars return to zero, and the button in the window now cancels while the one on the
    // strip stays disabled.
    progressBarViewCtrl_->setViewForCopy();
    setFileProgerss(0);
    setTotalProgerss(0);
    setRunButtons(StartAction::cancel, true, false);
    actionViewCtrl_->setIsDuplicating(true);
    CopyFile();
}

// Call it only after scanDevice_ has been filled, as the receiver is handed that very scanner.
void MainWindow::disksWereScanned() {
    if (disksScanned_)
        disksScanned_(*scanDevice_);
}

void MainWindow::enableEjectButtons() {
    DiskInfoViewController& disk = *diskInfoViewCtrl_;
    disk.EjectTargetDiskBtn()->setEnabled(true);
    // The startup volume is never ejected from here.
    disk.EjectSourceDiskBtn()->setEnabled(sourceMountPoint_ != "/");
}

bool MainWindow::runEject(const std::vector<DiskUtilInfo>& jobs) {
    bool ejected = false;
    // Declared outside the block below, which ends the claim and restores the cursor before the
    // registry is read again and an alert can open.
    std::vector<DiskUtil::Failure> failures;
    {
        const DiskJobClaims::Claim claim = diskJobs_.claim(diskNodes(jobs));
        BusyCursor busy;
        diskTool_->setDiskArray(jobs);
        ejected = diskTool_->EjectDisks();
        // Copied out before the tool's job list is emptied, so the messages below do not depend on
        // what the tool still holds.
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
    // Each failure gets its own log entry, while the user sees them together in one alert. With a
    // volumes root of /media, a line begins "/media/Backup on /dev/sdb (model".
    for (const auto& failure : failures) {
        const std::string line = settings_.volumesRoot + "/" + failure.disk.diskVolume().value_or("") +
                                 " on " + describe(failure.disk) + ": " + failure.message;
        logData_->ToLogFile("Eject failed: " + line);
        text += "\n" + line;
    }
    AlertSheet::openOK(this, QStringLiteral("Eject Failed"), qs(text));
    return false;
}

// Both eject buttons are disabled before anything else and enabled again on every path through the
// function. Without a source the job list is empty and nothing else happens.
void MainWindow::EjectSourceDisk() {
    DiskInfoViewController& disk = *diskInfoViewCtrl_;
    disk.EjectSourceDiskBtn()->setEnabled(false);
    disk.EjectTargetDiskBtn()->setEnabled(false);
    const auto jobs = sourceMountPoint_
                          ? DiskJobs::ejectSourceJobs(*sourceMountPoint_, scanDevice_->tbArray(),
                                                      scanDevice_->otherDiskArray())
                          : std::vector<DiskUtilInfo>{};
    // A failed eject leaves every display as it is: the disk is still there.
    if (!jobs.empty() && runEject(jobs)) {
        // Reached only when every eject succeeded; runEject() has already told the user otherwise.
        setSourceDiskInfo();
        // Ejects are offered only between runs.
        setRunButtons(StartAction::start, true, true);
    }
    enableEjectButtons();
}

void MainWindow::EjectTargetDisks() {
    DiskInfoViewController& disk = *diskInfoViewCtrl_;
    disk.EjectSourceDiskBtn()->setEnabled(false);
    disk.EjectTargetDiskBtn()->setEnabled(false);
    // Whether slot A is the source is passed along because the source can sit in the same
    // enclosure as the destinations.
    const auto jobs = DiskJobs::ejectTargetJobs(scanDevice_->tbArray(), runInputs().slotAisSource());
    if (!jobs.empty() && runEject(jobs)) {
        setSourceDiskInfo();
        setTargetDiskInfo();
        // Clears the red that marked destinations too small for the selection, as those disks are
        // gone.
        for (const char* bay : DiskJobs::kBayNames)
            disk.setTextColor(QLatin1String(bay), Qt::black);
        setRunButtons(StartAction::start, true, true);
    }
    enableEjectButtons();
}
