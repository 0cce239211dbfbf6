/*
 * Keeps the window's panels in step with the chosen enclosure, the source volume and the target
 * bays. A scan fills the enclosure list; choosing an entry fills the source list and the bays,
 * then either accepts or refuses the enclosure. Volumes are identified by mount point throughout,
 * while titles are for display. sourceMountPoint_ and judgedBytes_ hold the current source and the
 * size the bays are judged by, and runChoices gathers them with the panels' settings into the
 * input of a run.
 */
#include "MainWindow.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTreeView>

#include "DiskUtil/DiskJobs.h"
#include "DiskUtil/FileSystemChoice.h"
#include "EventCenter/EventCenter.h"
#include "EventCenter/MainQueue.h"
#include "OutlineViewController/FileSizeText.h"
#include "OutlineViewController/FileSystemItem.h"
#include "ThunderboltDevice/DVSScanDevice.h"
#include "Common/AlertSheet.h"
#include "TouchBar/TouchBarButton.h"
#include "Ulvane_MainWindows/Views/CopyActionViewController/CopyActionViewController.h"
#include "Ulvane_MainWindows/Views/DiskInfoViewController/DiskInfoViewController.h"
#include "Ulvane_MainWindows/Views/FileListViewController/FileListViewController.h"
#include "Ulvane_MainWindows/Views/TBDeviceViewController/TBDeviceViewController.h"

namespace {

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

// The size text of a count of 512-byte blocks; empty when the free-space tool gave none.
QString blocksText(std::optional<std::int64_t> blocks) {
    if (!blocks)
        return {};
    // A negative count is taken as 0 before the cast, which would otherwise turn it into a huge
    // number. 2048 blocks become 1048576 bytes.
    return qs(stringFromFileSize(static_cast<std::uint64_t>(std::max<std::int64_t>(*blocks, 0)) * 512));
}

// Like blocksText, but for a size already in bytes, such as that of a whole disk.
QString bytesText(std::optional<std::int64_t> bytes) {
    if (!bytes)
        return {};
    return qs(stringFromFileSize(static_cast<std::uint64_t>(std::max<std::int64_t>(*bytes, 0))));
}

// The mount point of the source entry chosen; absent for an entry that stands for no volume.
std::optional<std::string> pickedMountPoint(const QComboBox& popup) {
    // The separator and an empty list carry no data, so they give an invalid variant and no mount
    // point.
    const QVariant mountPoint = popup.currentData();
    if (!mountPoint.isValid())
        return std::nullopt;
    return mountPoint.toString().toStdString();
}

// The startup volume is never ejected from here.
bool isStartupVolume(const std::optional<std::string>& mountPoint) {
    // An absent mount point compares unequal to "/", so an entry without a volume does not count
    // as the startup volume.
    return mountPoint == "/";
}

} // namespace

QString MainWindow::volumeTitle(const std::string& mountPoint) const {
    // The leading :: reaches the free function; without it the name would find this member, which
    // takes other arguments.
    return qs(::volumeTitle(mountPoint, settings_.loginName));
}

QString MainWindow::volumeRootFolder(const std::string& mountPoint) const {
    return qs(::volumeRootFolder(mountPoint, settings_.homeFolder()));
}

// Returns null before a scan device exists, for the placeholder and for an index beyond the
// scanned list. The shared pointer keeps the enclosure alive for its holder, and StartDuplicate
// compares it with the one confirmed earlier to notice a changed choice.
std::shared_ptr<const DVSThunderboltInfo> MainWindow::chosenEnclosure() const {
    if (!scanDevice_)
        return nullptr;
    // Item 0 is the placeholder; item i stands for enclosure i - 1.
    const int index = tbDeviceViewCtrl_->tbDevicePopup()->currentIndex() - 1;
    // Popup index 2 gives 1, the second enclosure; the placeholder gives -1 and an empty popup -2,
    // both refused below.
    const auto& enclosures = scanDevice_->tbArray();
    if (index < 0 || static_cast<std::size_t>(index) >= enclosures.size())
        return nullptr;
    return enclosures[static_cast<std::size_t>(index)];
}

// Reads the panels as they stand at this moment, so the result is a snapshot: confirmAndStart
// keeps one in run_, and later edits do not reach it.
RunChoices MainWindow::runChoices() const {
    const DiskInfoViewController& disk = *diskInfoViewCtrl_;
    RunChoices choices;
    choices.enclosure = chosenEnclosure();
    choices.sourceMountPoint = sourceMountPoint_;
    choices.names = {disk.SlotA().toStdString(), disk.SlotB().toStdString(), disk.SlotC().toStdString(),
                     disk.SlotD().toStdString()};
    choices.format = actionViewCtrl_->formatTypeString().toStdString();
    choices.erase = actionViewCtrl_->EraseDiskCheckBox()->isChecked();
    choices.verify = actionViewCtrl_->verifyFiles();
    // This is the size last stored by setTargetDiskInfoColor, not a new total, so a run is judged
    // by the same figure as the red marks on screen.
    choices.selectedBytes = judgedBytes_;
    return choices;
}

RunInputs MainWindow::runInputs() const {
    return makeRunInputs(runChoices(), settings_.loginName, settings_.homeFolder());
}

// Sets the stored source and the file list together, so that what is listed and what runChoices
// reports stay the same volume. Without a mount point the root becomes empty. The reload must
// follow the new root.
void MainWindow::listSource(const std::optional<std::string>& mountPoint) {
    sourceMountPoint_ = mountPoint;
    filelistViewCtrl_->fileSysItem().setrepoRootPath(mountPoint ? volumeRootFolder(*mountPoint).toStdString()
                                                                : std::string());
    filelistViewCtrl_->reloadData();
}

// Fills every panel for the new choice before deciding whether the enclosure may be used, because
// the checks for a startup disk and a RAID set rely on what the filling finds. A refused enclosure
// therefore stays visible with its buttons disabled. Going back to the placeholder empties the
// panels and returns to layout 0.
void MainWindow::tbDevSelectionChange() {
    DiskInfoViewController& disk = *diskInfoViewCtrl_;
    if (!chosenEnclosure()) {
        disk.initDiskVolume();
        disk.initDiskInfo(QString());
        disk.setHasBootDisk(false);
        listSource(std::nullopt);
        displayDialog(0, true);
        return;
    }
    // setTargetDiskInfo only ever sets this flag to true, so it has to be cleared before the bays
    // are read or an earlier enclosure's result would stick.
    disk.setHasBootDisk(false);
    setSourceDiskInfo();
    setTargetDiskInfo();
    disk.setSlotAisSource();
    disk.changeLocation();
    QTreeView* tree = filelistViewCtrl_->sourceFileListView();
    // The model may be missing or empty when the source has no volume, so the first row is
    // selected only if there is one.
    if (tree->model() && tree->model()->rowCount() > 0)
        tree->selectionModel()->select(tree->model()->index(0, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    filelistViewCtrl_->startCountThread();
    setTargetDiskInfoColor();
    displayDialog(1, true);
    // Comes after the bays were read: only then is it known whether one of them holds the startup
    // volume.
    disk.DisabledItem(disk.hasBootDisk());
    // The startup disk is checked before the RAID set, so an enclosure with both gets just the
    // first message.
    if (disk.hasBootDisk()) {
        refuseEnclosure(QStringLiteral("This device cannot be selected when it's used as a startup disk."));
        return;
    }
    if (disk.has_RAIDDisk()) {
        refuseEnclosure(QStringLiteral("This device cannot be selected, because it includes a RAID set."));
        return;
    }
    // An accepted enclosure may be duplicated from, also after an earlier one was refused.
    actionViewCtrl_->StartBtn()->setEnabled(true);
    // Undoes what refuseEnclosure did to both buttons.
    theBarBtn_Copy_->setEnabled(true);
    if (const auto enclosure = chosenEnclosure(); enclosure->isUnauthorized())
        tellNotAuthorized(*enclosure);
}

// Until the user approves the device its bays read "None"; say why, and how to approve it.
void MainWindow::tellNotAuthorized(const DVSThunderboltInfo& enclosure) {
    const QString model = qs(enclosure.moduleName().value_or(""));
    AlertSheet::openOK(
        this, QStringLiteral("Infomation"),
        QStringLiteral("%1 is connected but not authorized yet. Approve it in the desktop's "
                       "Thunderbolt settings or with `boltctl authorize`, then choose it again.")
            .arg(model.isEmpty() ? QStringLiteral("This device") : model));
}

// Both ways to start are disabled, the button and the bar item. They stay so until an enclosure is
// accepted or setRunButtons enables them.
void MainWindow::refuseEnclosure(const QString& text) {
    actionViewCtrl_->StartBtn()->setEnabled(false);
    theBarBtn_Copy_->setEnabled(false);
    AlertSheet::openOK(this, QStringLiteral("Warning"), text);
}

// The old results are dropped first and the popup is filled last, from the finished scan, so that
// its entries line up with tbArray as chosenEnclosure expects.
void MainWindow::scanAllDevices() {
    scanDevice_->resetArray("All");
    scanDevice_->scanTBDevice();
    scanDevice_->scanOtherDevice();
    scanDevice_->scanOtherTBDevice();
    disksWereScanned();
    tbDeviceViewCtrl_->updateTBDevPopUp(scanDevice_->tbArray());
}

// Starts over after a hardware change: scans, empties the file list, fills the source and the bays
// from the new results and goes back to the chooser layout. The scan must come first, since the
// later steps read its arrays.
void MainWindow::rescanDevice() {
    scanAllDevices();
    listSource(std::nullopt);
    setSourceDiskInfo();
    setTargetDiskInfo();
    diskInfoViewCtrl_->setSlotAisSource();
    diskInfoViewCtrl_->changeLocation();
    displayDialog(0, true);
}

// Tells whether a mounted volume on the Slot-A disk has this folder name. For a mount point
// /media/Photos the name compared is "Photos", not the title shown in the list.
bool MainWindow::isTBDevDiskArrayVolumes(const QString& name) const {
    const auto enclosure = chosenEnclosure();
    if (!enclosure)
        return false;
    for (const auto& hdd : enclosure->hddArray()) {
        if (hdd->slotPath() != "Slot-A")
            continue;
        for (const auto& partition : hdd->bsdPathArray()) {
            if (partition->mountPoint() && qs(DiskJobs::lastPathComponent(*partition->mountPoint())) == name)
                return true;
        }
    }
    return false;
}

// Rebuilds the source list in three groups: mounted volumes of the Slot-A disk, those of other
// disks, and those of other Thunderbolt devices. Each entry carries its mount point as data, which
// pickedMountPoint reads back. The panel is first reset to "None", so an enclosure without a
// usable source shows no old values.
void MainWindow::setSourceDiskInfo() {
    DiskInfoViewController& disk = *diskInfoViewCtrl_;
    disk.setDiskInfo(QStringLiteral("Source"), QStringLiteral("None"), {}, {}, {}, {}, true, false);
    const auto enclosure = chosenEnclosure();
    if (!enclosure) {
        listSource(std::nullopt);
        return;
    }
    // The first mounted volume of the Slot-A disk is the one selected: it is shown, listed and copied.
    const std::optional<std::string> source = defaultSource(enclosure.get(), scanDevice_->otherDiskArray());
    QComboBox* popup = disk.SourcePopup();
    popup->clear();

    // Lets the details be filled once only. The loops go on after that, because they still have to
    // add the remaining entries.
    bool shown = false;
    for (const auto& hdd : enclosure->hddArray()) {
        if (hdd->slotPath() != "Slot-A" || hdd->bsdPathArray().empty())
            continue;
        for (const auto& volume : hdd->bsdPathArray()) {
            const DVSBsdInfo& partition = *volume;
            if (!partition.mountPoint())
                continue;
            const QString title = volumeTitle(*partition.mountPoint());
            popup->addItem(intDiskIcon_, title, qs(*partition.mountPoint()));
            if (shown || partition.mountPoint() != source)
                continue;
            shown = true;
            disk.setDiskInfo(QStringLiteral("Source"), title, qs(hdd->hddModel().value_or("")),
                             qs(hdd->hddSN().value_or("")), blocksText(partition.availableSize()),
                             blocksText(partition.capacitySize()), false, hdd->isRaidFormated());
            disk.setTextColor(QStringLiteral("Source"), Qt::blue);
        }
    }
    // Appends a separator after the Slot-A volumes, if there are any: with two entries it takes
    // index 2 and the next volume gets 3. It is an item of its own, so list positions do not match
    // positions in the disk arrays.
    if (popup->count() > 0)
        popup->insertSeparator(popup->count());

    for (const auto& hdd : scanDevice_->otherDiskArray()) {
        for (const auto& partition : hdd->bsdPathArray()) {
            if (!partition->mountPoint())
                continue;
            const std::string& mountPoint = *partition->mountPoint();
            // The startup volume is listed under the login name with its own icon. Its details are
            // shown only when defaultSource chose it and no Slot-A volume has filled them.
            if (mountPoint == "/") {
                const QString login = qs(settings_.loginName);
                popup->addItem(sysDiskIcon_, login, qs(mountPoint));
                if (!shown && source == mountPoint) {
                    shown = true;
                    disk.setDiskInfo(QStringLiteral("Source"), login, qs(hdd->hddModel().value_or("")),
                                     qs(hdd->hddSN().value_or("")), blocksText(partition->availableSize()),
                                     blocksText(partition->capacitySize()), false, false);
                    disk.setTextColor(QStringLiteral("Source"), Qt::blue);
                }
            } else {
                popup->addItem(loadVolumeIcon(qs(mountPoint)), volumeTitle(mountPoint), qs(mountPoint));
            }
        }
    }
    for (const auto& device : scanDevice_->otherTBArray()) {
        for (const auto& hdd : device->hddArray()) {
            for (const auto& partition : hdd->bsdPathArray()) {
                if (partition->mountPoint())
                    popup->addItem(loadVolumeIcon(qs(*partition->mountPoint())),
                                   volumeTitle(*partition->mountPoint()), qs(*partition->mountPoint()));
            }
        }
    }
    popup->setCurrentIndex(0);
    // The index is set first because the eject button is judged by the current entry.
    disk.EjectSourceDiskBtn()->setEnabled(!isStartupVolume(pickedMountPoint(*popup)));
    listSource(source);
}

// Looks the picked mount point up in the same three groups that setSourceDiskInfo lists. A group
// added there has to be searched here too, or its entries would show a title with no details and
// an empty file list.
void MainWindow::SourceDiskSelectionChange() {
    DiskInfoViewController& disk = *diskInfoViewCtrl_;
    // Titles repeat (two disks may each hold a "Media"); the entry's mount point names one volume.
    const std::optional<std::string> picked = pickedMountPoint(*disk.SourcePopup());
    // Collects the values for the panel, so it is updated once after the search.
    struct Taken {
        QString title, model, serial, available, capacity;
        std::optional<std::string> mountPoint;
    };
    std::optional<Taken> taken;
    const auto takeIfPicked = [&](const DVSHddInfo& hdd, const DVSBsdInfo& partition) {
        // The first test matters when the entry names no volume: two absent mount points compare
        // equal, and an unmounted partition would be taken.
        if (!partition.mountPoint() || partition.mountPoint() != picked)
            return;
        const std::string& mountPoint = *partition.mountPoint();
        taken = Taken{volumeTitle(mountPoint),
                      qs(hdd.hddModel().value_or("")),
                      qs(hdd.hddSN().value_or("")),
                      blocksText(partition.availableSize()),
                      blocksText(partition.capacitySize()),
                      mountPoint};
    };

    if (const auto enclosure = chosenEnclosure()) {
        for (const auto& hdd : enclosure->hddArray()) {
            if (hdd->slotPath() != "Slot-A")
                continue;
            for (const auto& partition : hdd->bsdPathArray())
                takeIfPicked(*hdd, *partition);
        }
    }
    for (const auto& hdd : scanDevice_->otherDiskArray()) {
        for (const auto& partition : hdd->bsdPathArray())
            takeIfPicked(*hdd, *partition);
    }
    // Volumes of the maker's other Thunderbolt devices are offered in the list, so they can be picked.
    for (const auto& device : scanDevice_->otherTBArray()) {
        for (const auto& hdd : device->hddArray()) {
            for (const auto& partition : hdd->bsdPathArray())
                takeIfPicked(*hdd, *partition);
        }
    }
    // With no match the entry's own text stays as the title, the details are blank and the absent
    // mount point empties the file list.
    const Taken values =
        taken.value_or(Taken{disk.SourcePopup()->currentText(), {}, {}, {}, {}, std::nullopt});
    disk.EjectSourceDiskBtn()->setEnabled(!isStartupVolume(values.mountPoint));
    disk.setDiskInfo(QStringLiteral("Source"), values.title, values.model, values.serial, values.available,
                     values.capacity, false, false);
    listSource(values.mountPoint);
    // Counting starts after listSource, so that it works on the new source's files.
    filelistViewCtrl_->startCountThread();
}

// Fills the bays from the disks of the chosen enclosure, offers the file systems that fit them and
// ticks erasing when new blank disks appear.
void MainWindow::setTargetDiskInfo() {
    DiskInfoViewController& disk = *diskInfoViewCtrl_;
    // Resets each bay first, so that a bay whose disk was removed reads "None" rather than its
    // former disk.
    for (const char* bay : DiskJobs::kBayNames)
        disk.setDiskInfo(QLatin1String(bay), QStringLiteral("None"), {}, {}, {}, {}, true, false);
    const auto enclosure = chosenEnclosure();
    if (!enclosure)
        return;
    std::string blankDisks;
    std::vector<std::uint64_t> diskBytes;
    for (const auto& hdd : enclosure->hddArray()) {
        // A disk of unknown size is left out of the sizes used to choose formats, and a negative
        // size counts as 0.
        if (hdd->diskSize())
            diskBytes.push_back(static_cast<std::uint64_t>(std::max<std::int64_t>(0, *hdd->diskSize())));
        const QString title = qs(shownVolumeName(*hdd, settings_.loginName));
        QString available;
        QString capacity;
        if (!hdd->bsdPathArray().empty()) {
            // Sizes come from the first partition, mounted or not. The startup volume is likewise
            // looked for on that partition.
            const DVSBsdInfo& first = *hdd->bsdPathArray().front();
            if (first.mountPoint() == "/")
                disk.setHasBootDisk(true);
            available = blocksText(first.availableSize());
            capacity = blocksText(first.capacitySize());
        } else {
            // Without partitions the whole disk's size, in bytes, serves as both the free space
            // and the capacity.
            available = bytesText(hdd->diskSize());
            capacity = available;
        }
        disk.setDiskInfo(qs(hdd->slotPath().value_or("")), title, qs(hdd->hddModel().value_or("")),
                         qs(hdd->hddSN().value_or("")), available, capacity, false, hdd->isRaidFormated());
        if (title == QLatin1String("Unformatted"))
            blankDisks += hdd->slotPath().value_or("") + ":" + hdd->hddModel().value_or("") + ":" +
                          hdd->hddSN().value_or("") + "\n";
    }
    // Offered after the loop, when the sizes of all disks in the enclosure are known.
    actionViewCtrl_->offerFormats(FileSystemChoice::fitting(settings_.formatTypes, diskBytes));
    // A blank disk asks for an erase once; the user may still untick it for a plain copy.
    if (!blankDisks.empty() && blankDisks != blankDisksSeen_ &&
        !actionViewCtrl_->EraseDiskCheckBox()->isChecked()) {
        // setChecked sends no clicked signal, so the event is posted here to make the names
        // editable and judge the marks again. Its handler calls setTargetDiskInfo only for an
        // unticked box, so this does not loop.
        actionViewCtrl_->EraseDiskCheckBox()->setChecked(true);
        center_.postNotificationName("ClickEraseBtnFormActionView");
    }
    // The text names each blank disk by slot, model and serial number. Unticking reads the bays
    // again, finds the same text and leaves the box alone; another blank disk changes the text and
    // asks again. It is stored even when empty, so a disk that was formatted and is later blank
    // once more also asks.
    blankDisksSeen_ = blankDisks;
}

// Posts the work to the main queue, so the marks are judged when it runs and not at the call. The
// QPointer covers a window destroyed in between.
void MainWindow::setTargetDiskInfoColor() {
    QPointer<MainWindow> self(this);
    mainQueue_.post([self] {
        if (!self)
            return;
        // Marks are made anew from the disks each time; a bay without a disk carries none.
        self->judgedBytes_ = self->filelistViewCtrl_->totalSize();
        // runInputs takes its size from judgedBytes_, so the total above must be stored before
        // this call. Each bay is set to red or black, which also clears a red mark that no longer
        // applies.
        for (const RunBay& bay : self->runInputs().bays)
            self->diskInfoViewCtrl_->setTextColor(qs(bay.bay), bay.tooSmall ? Qt::red : Qt::black);
    });
}
