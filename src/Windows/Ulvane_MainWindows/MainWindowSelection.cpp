#include "MainWindow.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTreeView>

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

const char* const kBays[] = {"Slot-A", "Slot-B", "Slot-C", "Slot-D"};

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

// The size text of a count of 512-byte blocks; empty when the free-space tool gave none.
QString blocksText(std::optional<std::int64_t> blocks) {
    if (!blocks)
        return {};
    return qs(stringFromFileSize(static_cast<std::uint64_t>(std::max<std::int64_t>(*blocks, 0)) * 512));
}

QString bytesText(std::optional<std::int64_t> bytes) {
    if (!bytes)
        return {};
    return qs(stringFromFileSize(static_cast<std::uint64_t>(std::max<std::int64_t>(*bytes, 0))));
}

std::uint64_t blocksBytes(std::optional<std::int64_t> blocks) {
    return static_cast<std::uint64_t>(std::max<std::int64_t>(blocks.value_or(0), 0)) * 512;
}

} // namespace

std::string MainWindow::lastPathComponent(const std::string& path) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    if (trimmed == "/")
        return trimmed;
    const auto slash = trimmed.rfind('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

QString MainWindow::volumeTitle(const std::string& mountPoint) const {
    return mountPoint == "/" ? qs(settings_.loginName) : qs(lastPathComponent(mountPoint));
}

QString MainWindow::volumeRootFolder(const std::string& mountPoint) const {
    return mountPoint == "/" ? qs(settings_.homeFolder()) : qs(mountPoint);
}

const DVSThunderboltInfo* MainWindow::chosenEnclosure() const {
    const QComboBox* popup = tbDeviceViewCtrl_->tbDevicePopup();
    if (popup->currentText() == TBDeviceViewController::kPlaceholder || !scanDevice_)
        return nullptr;
    const int index = popup->currentIndex() - 1;
    const auto& enclosures = scanDevice_->tbArray();
    if (index < 0 || static_cast<std::size_t>(index) >= enclosures.size())
        return nullptr;
    return enclosures[static_cast<std::size_t>(index)].get();
}

void MainWindow::setFileListRoot(const QString& root) {
    filelistViewCtrl_->fileSysItem().setrepoRootPath(root.toStdString());
    filelistViewCtrl_->reloadData();
}

void MainWindow::tbDevSelectionChange() {
    DiskInfoViewController& disk = *diskInfoViewCtrl_;
    if (!chosenEnclosure()) {
        disk.initDiskVolume();
        disk.initDiskInfo(QString());
        disk.setHasBootDisk(false);
        setFileListRoot(QString());
        displayDialog(0, true);
        return;
    }
    disk.setHasBootDisk(false);
    setSourceDiskInfo();
    setTargetDiskInfo();
    disk.setSlotAisSource();
    disk.changeLocation();
    QTreeView* tree = filelistViewCtrl_->sourceFileListView();
    if (tree->model() && tree->model()->rowCount() > 0)
        tree->selectionModel()->select(tree->model()->index(0, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    filelistViewCtrl_->startCountThread();
    setTargetDiskInfoColor();
    displayDialog(1, true);
    disk.DisabledItem(disk.hasBootDisk());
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
    theBarBtn_Copy_->setEnabled(true);
}

void MainWindow::refuseEnclosure(const QString& text) {
    actionViewCtrl_->StartBtn()->setEnabled(false);
    theBarBtn_Copy_->setEnabled(false);
    AlertSheet::openOK(this, QStringLiteral("Warning"), text);
}

void MainWindow::rescanDevice() {
    scanDevice_->resetArray("All");
    scanDevice_->scanTBDevice();
    scanDevice_->scanOtherDevice();
    scanDevice_->scanOtherTBDevice();
    tbDeviceViewCtrl_->updateTBDevPopUp(scanDevice_->tbArray());
    setFileListRoot(QString());
    setSourceDiskInfo();
    setTargetDiskInfo();
    diskInfoViewCtrl_->setSlotAisSource();
    diskInfoViewCtrl_->changeLocation();
    displayDialog(0, true);
}

bool MainWindow::isTBDevDiskArrayVolumes(const QString& name) const {
    const DVSThunderboltInfo* enclosure = chosenEnclosure();
    if (!enclosure)
        return false;
    for (const auto& hdd : enclosure->hddArray()) {
        if (hdd->slotPath() != "Slot-A")
            continue;
        for (const auto& partition : hdd->bsdPathArray()) {
            if (partition->mountPoint() && qs(lastPathComponent(*partition->mountPoint())) == name)
                return true;
        }
    }
    return false;
}

void MainWindow::setSourceDiskInfo() {
    DiskInfoViewController& disk = *diskInfoViewCtrl_;
    disk.setDiskInfo(QStringLiteral("Source"), QStringLiteral("None"), {}, {}, {}, {}, true, false);
    const DVSThunderboltInfo* enclosure = chosenEnclosure();
    if (!enclosure) {
        setFileListRoot(QString());
        return;
    }
    QString rootPath;
    QComboBox* popup = disk.SourcePopup();
    popup->clear();

    for (const auto& hdd : enclosure->hddArray()) {
        if (hdd->slotPath() != "Slot-A" || hdd->bsdPathArray().empty())
            continue;
        for (const auto& volume : hdd->bsdPathArray()) {
            const DVSBsdInfo& partition = *volume;
            if (!partition.mountPoint())
                continue;
            const QString title = volumeTitle(*partition.mountPoint());
            popup->addItem(intDiskIcon_, title);
            // The first mounted volume is the one selected: it is shown, listed and copied.
            if (!rootPath.isEmpty())
                continue;
            disk.setDiskInfo(QStringLiteral("Source"), title, qs(hdd->hddModel().value_or("")),
                             qs(hdd->hddSN().value_or("")), blocksText(partition.availableSize()),
                             blocksText(partition.capacitySize()), false, hdd->isRaidFormated());
            disk.setTextColor(QStringLiteral("Source"), Qt::blue);
            rootPath = volumeRootFolder(*partition.mountPoint());
        }
    }
    if (popup->count() > 0)
        popup->insertSeparator(popup->count());

    for (const auto& hdd : scanDevice_->otherDiskArray()) {
        for (const auto& partition : hdd->bsdPathArray()) {
            if (!partition->mountPoint())
                continue;
            const std::string& mountPoint = *partition->mountPoint();
            if (mountPoint == "/") {
                const QString login = qs(settings_.loginName);
                popup->addItem(sysDiskIcon_, login);
                if (disk.Source() == QLatin1String("None")) {
                    disk.setDiskInfo(QStringLiteral("Source"), login, qs(hdd->hddModel().value_or("")),
                                     qs(hdd->hddSN().value_or("")), blocksText(partition->availableSize()),
                                     blocksText(partition->capacitySize()), false, false);
                    disk.setTextColor(QStringLiteral("Source"), Qt::blue);
                    rootPath = qs(settings_.homeFolder());
                }
            } else {
                popup->addItem(loadVolumeIcon(qs(mountPoint)), volumeTitle(mountPoint));
            }
        }
    }
    for (const auto& device : scanDevice_->otherTBArray()) {
        for (const auto& hdd : device->hddArray()) {
            for (const auto& partition : hdd->bsdPathArray()) {
                if (partition->mountPoint())
                    popup->addItem(loadVolumeIcon(qs(*partition->mountPoint())),
                                   volumeTitle(*partition->mountPoint()));
            }
        }
    }
    popup->setCurrentIndex(0);
    disk.EjectSourceDiskBtn()->setEnabled(popup->currentText() != qs(settings_.loginName));
    setFileListRoot(rootPath);
}

void MainWindow::SourceDiskSelectionChange() {
    DiskInfoViewController& disk = *diskInfoViewCtrl_;
    const QString picked = disk.SourcePopup()->currentText();
    struct Taken {
        QString title, model, serial, available, capacity, root;
    };
    std::optional<Taken> taken;
    const auto take = [&](const DVSHddInfo& hdd, const DVSBsdInfo& partition) {
        const std::string& mountPoint = *partition.mountPoint();
        taken = Taken{volumeTitle(mountPoint),
                      qs(hdd.hddModel().value_or("")),
                      qs(hdd.hddSN().value_or("")),
                      blocksText(partition.availableSize()),
                      blocksText(partition.capacitySize()),
                      volumeRootFolder(mountPoint)};
    };
    const auto matches = [&](const DVSBsdInfo& partition) {
        if (!partition.mountPoint())
            return false;
        const std::string& mountPoint = *partition.mountPoint();
        return qs(lastPathComponent(mountPoint)) == picked ||
               (mountPoint == "/" && picked == qs(settings_.loginName));
    };

    if (isTBDevDiskArrayVolumes(picked)) {
        for (const auto& hdd : chosenEnclosure()->hddArray()) {
            if (hdd->slotPath() != "Slot-A")
                continue;
            for (const auto& partition : hdd->bsdPathArray()) {
                if (partition->mountPoint() && qs(lastPathComponent(*partition->mountPoint())) == picked)
                    take(*hdd, *partition);
            }
        }
    } else {
        for (const auto& hdd : scanDevice_->otherDiskArray()) {
            for (const auto& partition : hdd->bsdPathArray()) {
                if (matches(*partition))
                    take(*hdd, *partition);
            }
        }
        // Volumes of the maker's other Thunderbolt devices are offered in the list, so they can be picked.
        for (const auto& device : scanDevice_->otherTBArray()) {
            for (const auto& hdd : device->hddArray()) {
                for (const auto& partition : hdd->bsdPathArray()) {
                    if (matches(*partition))
                        take(*hdd, *partition);
                }
            }
        }
    }
    const Taken values = taken.value_or(Taken{picked, {}, {}, {}, {}, {}});
    disk.EjectSourceDiskBtn()->setEnabled(values.title != qs(settings_.loginName));
    disk.setDiskInfo(QStringLiteral("Source"), values.title, values.model, values.serial, values.available,
                     values.capacity, false, false);
    setFileListRoot(values.root);
    filelistViewCtrl_->startCountThread();
}

void MainWindow::setTargetDiskInfo() {
    DiskInfoViewController& disk = *diskInfoViewCtrl_;
    for (const char* bay : kBays)
        disk.setDiskInfo(QLatin1String(bay), QStringLiteral("None"), {}, {}, {}, {}, true, false);
    const DVSThunderboltInfo* enclosure = chosenEnclosure();
    if (!enclosure)
        return;
    std::string blankDisks;
    for (const auto& hdd : enclosure->hddArray()) {
        QString title;
        QString available;
        QString capacity;
        if (!hdd->bsdPathArray().empty()) {
            const DVSBsdInfo& first = *hdd->bsdPathArray().front();
            if (first.mountPoint() == "/")
                disk.setHasBootDisk(true);
            title = first.mountPoint() ? volumeTitle(*first.mountPoint()) : QString();
            available = blocksText(first.availableSize());
            capacity = blocksText(first.capacitySize());
        } else {
            title = hdd->isUnFormated() ? QStringLiteral("Unformatted") : QStringLiteral("None");
            available = bytesText(hdd->diskSize());
            capacity = available;
        }
        disk.setDiskInfo(qs(hdd->slotPath().value_or("")), title, qs(hdd->hddModel().value_or("")),
                         qs(hdd->hddSN().value_or("")), available, capacity, false, hdd->isRaidFormated());
        if (title == QLatin1String("Unformatted"))
            blankDisks += hdd->slotPath().value_or("") + ":" + hdd->hddModel().value_or("") + ":" +
                          hdd->hddSN().value_or("") + "\n";
    }
    // A blank disk asks for an erase once; the user may still untick it for a plain copy.
    if (!blankDisks.empty() && blankDisks != blankDisksSeen_ &&
        !actionViewCtrl_->EraseDiskCheckBox()->isChecked()) {
        actionViewCtrl_->EraseDiskCheckBox()->setChecked(true);
        center_.postNotificationName("ClickEraseBtnFormActionView");
    }
    blankDisksSeen_ = blankDisks;
}

bool MainWindow::destinationFits(std::uint64_t totalSize, std::optional<std::int64_t> capacityBlocks,
                                 std::optional<std::int64_t> availableBlocks, bool erase) {
    // An erase frees the whole volume but leaves a margin; otherwise only the free space counts.
    if (erase)
        return static_cast<double>(totalSize) <= static_cast<double>(blocksBytes(capacityBlocks)) * 0.99;
    return totalSize <= blocksBytes(availableBlocks);
}

void MainWindow::setTargetDiskInfoColor() {
    QPointer<MainWindow> self(this);
    mainQueue_.post([self] {
        if (!self)
            return;
        // Marks are made anew from the disks each time; a bay without a disk carries none.
        for (const char* bay : kBays)
            self->diskInfoViewCtrl_->setTextColor(QLatin1String(bay), Qt::black);
        const DVSThunderboltInfo* enclosure = self->chosenEnclosure();
        if (!enclosure)
            return;
        const std::uint64_t totalSize = self->filelistViewCtrl_->totalSize();
        const bool erase = self->actionViewCtrl_->EraseDiskCheckBox()->isChecked();
        for (const auto& hdd : enclosure->hddArray()) {
            bool fits = true;
            if (!hdd->bsdPathArray().empty()) {
                const DVSBsdInfo& first = *hdd->bsdPathArray().front();
                fits = destinationFits(totalSize, first.capacitySize(), first.availableSize(), erase);
            } else if (erase && hdd->isUnFormated()) {
                // A blank disk is judged by the room it will have once erased.
                fits = static_cast<double>(totalSize) <=
                       static_cast<double>(std::max<std::int64_t>(hdd->diskSize().value_or(0), 0)) * 0.99;
            }
            self->diskInfoViewCtrl_->setTextColor(qs(hdd->slotPath().value_or("")),
                                                  fits ? Qt::black : Qt::red);
        }
    });
}
