#include "MainWindow.h"

#include <algorithm>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTreeView>
#include <QTimer>

#include <utility>

#include "Common/AlertSheet.h"
#include "Common/ProgressIndicator.h"
#include "AdditionSettings.h"
#include "DesktopNotification.h"
#include "DiskUtil/DiskJobs.h"
#include "Duplicate/DestinationSpeed.h"
#include "Duplicate/DuplicatePlan.h"
#include "Duplicate/FolderIdentity.h"
#include "EventCenter/EventRelay.h"
#include "EventCenter/MainQueue.h"
#include "FileCopy/FileCopy.h"
#include "LogData/LogData.h"
#include "ManifestHistory.h"
#include "System/Diagnostics.h"
#include "ThunderboltDevice/DVSScanDevice.h"
#include "TouchBar/TouchBarButton.h"
#include "Ulvane_MainWindows/Views/CopyActionViewController/CopyActionViewController.h"
#include "Ulvane_MainWindows/Views/DiskInfoViewController/DiskInfoViewController.h"
#include "Ulvane_MainWindows/Views/FileListViewController/FileListViewController.h"
#include "Ulvane_MainWindows/Views/FileListViewController/OutlineViewDataSource.h"
#include "Ulvane_MainWindows/Views/TBDeviceViewController/TBDeviceViewController.h"
#include "ThunderboltDevice/DVSThunderboltInfo.h"
#include "Ulvane_MainWindows/Views/ProgressBarViewController/ProgressBarViewController.h"

namespace {
QString qs(const std::string& text) {
    return QString::fromStdString(text);
}
} // namespace

void MainWindow::setRunButtons(StartAction action, bool startEnabled, bool barEnabled) {
    const bool start = action == StartAction::start;
    actionViewCtrl_->StartBtn()->setText(start ? QStringLiteral("Start") : QStringLiteral("Cancel"));
    actionViewCtrl_->StartBtn()->setEnabled(startEnabled);
    theBarBtn_Copy_->setTitle(start ? QStringLiteral("Duplicate") : QStringLiteral("Cancel"));
    theBarBtn_Copy_->setEnabled(barEnabled);
}

bool MainWindow::startOffered() const {
    // The panel pointer is null until the panel is made. isHidden() is true only for a button
    // hidden itself, so a parent that is not shown yet does not count.
    return actionViewCtrl_ && layout_ != 0 && !actionViewCtrl_->StartBtn()->isHidden();
}

void MainWindow::doDuplicate() {
    Diagnostics::log("doDuplicate");
    if (actionViewCtrl_->isErasing() || actionViewCtrl_->isDuplicating()) {
        StopDuplicate();
        return;
    }
    // The checks run from hopeless to doubtful: no enclosure or no bay large enough ends here,
    // while some bays too small only asks whether to go on without them.
    const RunInputs inputs = runInputs();
    if (!inputs.enclosure) {
        AlertSheet::openOK(this, qs(DuplicatePlan::kNoEnclosureTitle), qs(DuplicatePlan::kNoEnclosureText));
        return;
    }
    if (inputs.allTooSmall()) {
        AlertSheet::openOK(this, qs(DuplicatePlan::kInsufficientTitle),
                           qs(DuplicatePlan::insufficientAllText()));
        return;
    }
    if (inputs.someTooSmall()) {
        // The answer may come after the window is destroyed; QPointer then turns null and the
        // callback does nothing.
        QPointer<MainWindow> self(this);
        AlertSheet::open(this, qs(DuplicatePlan::kInsufficientTitle),
                         qs(DuplicatePlan::insufficientSomeText(inputs.overSizeVolume())),
                         {{QStringLiteral("OK"),
                           [self] {
                               if (self)
                                   self->confirmAndStart();
                           }},
                          {QStringLiteral("Cancel"), {}}});
        return;
    }
    confirmAndStart();
}

void MainWindow::confirmAndStart() {
    run_ = runInputs();
    if (!run_.enclosure)
        return;
    // The bays erased and the bays copied to come from one decision: every bay that fits takes part.
    const DiskJobs::BayMask leftOut = run_.leftOut();
    for (std::size_t i = 0; i < runBays_.size(); ++i)
        runBays_[i] = !leftOut[i];
    eraseJobs_.clear();
    eraseRefusals_.clear();
    if (!run_.erase) {
        StartDuplicate();
        return;
    }
    if (run_.format.empty()) {
        AlertSheet::openOK(
            this, QStringLiteral("Warning"),
            QStringLiteral("No file system can be made on this machine, so no disk can be erased."));
        return;
    }
    DiskJobs::NameFields names;
    for (std::size_t i = 0; i < names.size(); ++i)
        names[i] = run_.bays[i].name;
    eraseJobs_ = DiskJobs::eraseJobs(*run_.enclosure, run_.format, names, run_.slotAisSource(), leftOut);
    // The checks made right before each erase are made now too: a disk they would refuse is neither
    // offered nor erased nor copied to, and the question says why.
    const std::unique_ptr<DVSScanDevice> fresh = scanAfresh();
    const std::vector<const DVSHddInfo*> disks =
        DiskJobs::allDisks(fresh->tbArray(), fresh->otherDiskArray(), fresh->otherTBArray());
    const bool anyToErase = !eraseJobs_.empty();
    eraseRefusals_ = DiskJobs::withoutRefusedDisks(eraseJobs_, disks, run_.source.root);
    runBays_.fill(false);
    for (const auto& job : eraseJobs_)
        runBays_[*DiskJobs::bayIndex(job.bay)] = true;
    if (const auto refusal = DiskJobs::nameRefusal(eraseJobs_, run_.format)) {
        AlertSheet::openOK(this, QStringLiteral("Warning"), qs(*refusal));
        return;
    }
    if (anyToErase && eraseJobs_.empty()) {
        std::string text;
        for (const auto& refusal : eraseRefusals_)
            text += (text.empty() ? "" : "\n") + refusal;
        AlertSheet::openOK(this, QStringLiteral("Warning"), qs(text));
        return;
    }
    if (eraseJobs_.empty()) {
        StartDuplicate();
        return;
    }
    QPointer<MainWindow> self(this);
    AlertSheet::openDestructive(this, qs(DiskJobs::kConfirmTitle),
                                qs(DiskJobs::confirmationText(eraseJobs_, eraseRefusals_)), [self] {
                                    if (self)
                                        self->StartDuplicate();
                                });
}

// StartDuplicate locks and returnToIdle unlocks. A new way of ending a run must go through
// returnToIdle, or the choices stay disabled.
void MainWindow::lockForRun(bool locked) {
    tbDeviceViewCtrl_->tbDevicePopup()->setDisabled(locked);
    diskInfoViewCtrl_->DisabledItem(locked);
    filelistViewCtrl_->dataSource()->setTicksLocked(locked);
    actionViewCtrl_->EraseDiskCheckBox()->setDisabled(locked);
    actionViewCtrl_->FormatTypeComboBox()->setDisabled(locked);
}

void MainWindow::StartDuplicate() {
    // An answer to an alert may come after the confirmed enclosure has gone.
    if (!run_.enclosure || chosenEnclosure() != run_.enclosure || actionViewCtrl_->isErasing() ||
        actionViewCtrl_->isDuplicating())
        return;
    setRunButtons(StartAction::cancel, false, false);
    lockForRun(true);
    // The machine stays awake until the run ends, fails or is cancelled; without logind the run goes on.
    if (auto lock =
            SleepInhibitor::take(SleepInhibitor::runReason(filelistViewCtrl_->totalFiles()), buses_.system))
        sleepLock_ = std::move(lock.value());
    else
        Diagnostics::log(lock.error());
    logData_->updataLogFileName();
    logData_->ToLogFile("\n\n");
    for (const auto& refusal : eraseRefusals_)
        logData_->ToLogFile(refusal);
    displayDialog(2, true);
    // The run begins with Verify as confirmed; a change during the run applies from the next file.
    fileCopy_->setBVerifyFiles(run_.verify);
    if (!run_.erase) {
        actionViewCtrl_->setIsDuplicating(true);
        setRunButtons(StartAction::cancel, true, true);
        progressBarViewCtrl_->setViewForCopy();
        setFileProgerss(0);
        setTotalProgerss(0);
        CopyFile();
        return;
    }
    actionViewCtrl_->setIsErasing(true);
    progressBarViewCtrl_->setViewForErase();
    EraseDisk();
}

void MainWindow::CopyFile() {
    // The roots are the volumes' own mount points, never built from a shown name. An erase gave the bays
    // new volumes: theirs come from the enclosure as rescanned since.
    const RunInputs now = run_.erase ? runInputs() : run_;
    const std::string sourceRoot = run_.source.root;
    std::array<DuplicatePlan::BayState, 4> bays{};
    for (std::size_t i = 0; i < bays.size(); ++i)
        bays[i] = {now.bays[i].mountPoint, !runBays_[i]};
    const std::vector<std::string> destinations = DuplicatePlan::destinationRoots(bays, run_.slotAisSource());
    // One folder can be mounted at several places: a copy into itself is refused before anything is written.
    if (const auto overlap = overlapRefusal(sourceRoot, destinations)) {
        const std::string text = DuplicatePlan::overlapText(*overlap);
        logData_->ToLogFile(text);
        returnToIdle();
        AlertSheet::openOK(this, QStringLiteral("Warning"), qs(text));
        return;
    }
    if (const auto blank = blankBayNote()) {
        setProgressMsg(qs(*blank));
        logData_->ToLogFile(*blank);
    }
    const std::vector<std::string> items = filelistViewCtrl_->chosenPaths();
    fileCopy_->SetBackupDiskValue(items, sourceRoot, destinations);
    fileCopy_->setTotalFiles(filelistViewCtrl_->totalFiles());
    runDestinations_ = destinations.size();
    runDestinationNames_.clear();
    for (const auto& root : destinations) {
        const auto bay = std::find_if(now.bays.begin(), now.bays.end(),
                                      [&](const RunBay& candidate) { return candidate.mountPoint == root; });
        runDestinationNames_.push_back(bay != now.bays.end() ? bay->bay : root);
    }
    // Read at every start: the File menu's item may have changed it since the last run.
    const bool manifests = AdditionSettings(AdditionSettings::defaultFile()).writeHashManifests();
    fileCopy_->setHashManifests(manifests ? ManifestHistory::copyOutput() : nullptr);
    logData_->ToLogFile(DuplicatePlan::startLine(sourceRoot, destinations));
    copyStarted_ = std::chrono::steady_clock::now();
    progressBarViewCtrl_->RateLabel()->clear();
    rateTimer_->start();
    copyEvents_->beginRun();
    fileCopy_->startCopyThread();
}

std::optional<std::string> MainWindow::blankBayNote() const {
    // An erase makes the blank disks usable.
    return run_.erase ? std::nullopt : DuplicatePlan::blankBaysLeftOut(run_.blankBays());
}

void MainWindow::refreshRateLine() {
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - copyStarted_).count();
    // A verified run reads every byte twice.
    const std::uint64_t expected = filelistViewCtrl_->totalSize() * (fileCopy_->bVerifyFiles() ? 2 : 1);
    const auto done = static_cast<std::uint64_t>(fileCopy_->counts().bytesProcessed);
    std::string line = DuplicatePlan::rateText(done, expected, elapsed);
    if (const auto slow = DestinationSpeed::slowNote(runDestinationNames_, fileCopy_->destinationWork()))
        line += (line.empty() ? "" : "; ") + *slow;
    progressBarViewCtrl_->RateLabel()->setText(qs(line));
}

void MainWindow::returnToIdle() {
    sleepLock_.release();
    rateTimer_->stop();
    progressBarViewCtrl_->RateLabel()->clear();
    hiddenPrpgressBar(true);
    displayDialog(1, true);
    setRunButtons(StartAction::start, true, true);
    lockForRun(false);
    actionViewCtrl_->setIsErasing(false);
    actionViewCtrl_->setIsDuplicating(false);
    // The run changed what the bays hold: the marks are judged again, so that they show what a new run
    // would read.
    setTargetDiskInfoColor();
    // Enclosures that came or went during the run are looked at once it is over.
    if (std::exchange(hotPlugDuringRun_, false))
        scheduleRescan();
}

void MainWindow::StopDuplicate() {
    // The worker posts nothing once stopped, and what it posted before is dropped: "User Cancel" stays last.
    if (actionViewCtrl_->isDuplicating()) {
        // Stop first, then drop: the other way round, the worker could still post between the two
        // calls.
        fileCopy_->stopCopyThread();
        copyEvents_->beginRun();
    }
    logData_->ToLogFile("User Cancel");
    returnToIdle();
}

void MainWindow::BackupFinish() {
    // A run cancelled after its worker had finished has already been wound up.
    if (!actionViewCtrl_->isDuplicating())
        return;
    fileCopy_->stopCopyThread();
    returnToIdle();
    scanDevice_->reGetDiskVolume();
    setTargetDiskInfo();
    const FileCopyCounts counts = fileCopy_->counts();
    if (counts.filesFailed > 0)
        logData_->ToLogFile(std::to_string(counts.filesFailed) + " file(s) not copied completely");
    const std::vector<DestinationWork> work = fileCopy_->destinationWork();
    for (std::size_t i = 0; i < work.size() && i < runDestinationNames_.size(); ++i)
        logData_->ToLogFile(DestinationSpeed::closingLine(runDestinationNames_[i], work[i]));
    logData_->ToLogFile("Finish !!!");
    const std::string text =
        DuplicatePlan::closingText(counts.filesFailed, runDestinations_, logData_->logFilePath());
    // The message line has long moved on from the note on left-out blank disks: the alert says it again.
    const std::optional<std::string> blank = blankBayNote();
    const std::string shown = blank ? text + "\n\n" + *blank : text;
    notifyIfInactive(DuplicatePlan::kClosingTitle, shown);
    QMessageBox* box =
        AlertSheet::open(this, qs(DuplicatePlan::kClosingTitle), qs(shown),
                         {{QStringLiteral("Done"), {}}});
    if (text == DuplicatePlan::kClosingSuccessText)
        box->setIcon(QMessageBox::Information);
    showRunEndAlert(box);
}

void MainWindow::notifyIfInactive(const std::string& title, const std::string& text) {
    // The window counts as active while one of its alerts is (an erase's answer is still on screen when
    // the erase fails).
    for (const QWidget* active = QApplication::activeWindow(); active;
         active = active->parentWidget() ? active->parentWidget()->window() : nullptr) {
        if (active == this)
            return;
    }
    // Where no notification service answers, the alert alone says it.
    DesktopNotification::send(title, text, buses_.session);
}
