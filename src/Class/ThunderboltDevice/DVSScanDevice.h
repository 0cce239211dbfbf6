#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "System/CommandRunner.h"
#include "System/IORegistry.h"
#include "System/MachineSettings.h"
#include "ThunderboltDevice/DVSHddInfo.h"
#include "ThunderboltDevice/DVSThunderboltInfo.h"

// The scanner: builds the device lists from the registry. tbArray holds the maker's multi-bay enclosures,
// otherDiskArray the disks outside enclosures, otherTBArray the maker's other Thunderbolt devices. Scans
// append; the caller resets a list first, which also begins a new scan: the mount-point passes up to the
// next reset share one run of the free-space tool. Used on one thread only.
class DVSScanDevice {
public:
    using ThunderboltList = std::vector<std::shared_ptr<DVSThunderboltInfo>>;
    using HddList = std::vector<std::shared_ptr<DVSHddInfo>>;

    // One line of the free-space tool that names a device node.
    struct FreeSpaceLine {
        std::string devPath;
        std::string mountPoint; // from the ninth field to the end of the line; empty when there is none
        std::optional<std::int64_t> capacitySize;
        std::optional<std::int64_t> availableSize;
    };

    DVSScanDevice(IORegistry& registry, CommandRunner& runner, MachineSettings settings);

    const ThunderboltList& tbArray() const { return tbArray_; }
    const HddList& otherDiskArray() const { return otherDiskArray_; }
    const ThunderboltList& otherTBArray() const { return otherTBArray_; }
    const std::optional<std::string>& machineModel() const { return machineModel_; }

    bool Scan_System_Disk() const { return Scan_System_Disk_; }
    void setScan_System_Disk(bool on) { Scan_System_Disk_ = on; }
    bool Scan_ESATA_Device() const { return Scan_ESATA_Device_; }
    void setScan_ESATA_Device(bool on) { Scan_ESATA_Device_ = on; }
    bool Scan_1394_Device() const { return Scan_1394_Device_; }
    void setScan_1394_Device(bool on) { Scan_1394_Device_ = on; }
    bool Scan_USB_Device() const { return Scan_USB_Device_; }
    void setScan_USB_Device(bool on) { Scan_USB_Device_ = on; }

    void getMACModel();
    bool isNVMSSDSystemDisk() const;
    // The registry's result code; on success the iterator walks the category's entries.
    int scanForDeviceName(const std::string& key, IORegistryIterator& iterator);
    void setDetectOption(const std::string& editionKey);
    // "Bayset", "USB/1394", "TBOthers" or "All"; any other key changes nothing.
    void resetArray(const std::string& key);

    void scanTBDevice();
    void scanOtherDevice();
    void scanOtherTBDevice();
    void reGetDiskVolume();

    void getThunderboltInfo(IORegistryIterator& iterator);
    void getHddInfo(IORegistryIterator& iterator);
    void getSystemHddInfo(IORegistryIterator& iterator);
    void getUSBDiskInfo(IORegistryIterator& iterator);
    void getExternelDiskInfo(IORegistryIterator& iterator);
    void getESATADiskInfo(IORegistryIterator& iterator);
    void getOtherThunderboltInfo(IORegistryIterator& iterator);
    void getOtherThunderboltHddInfo(IORegistryIterator& iterator);

    // Indexes outside the lists leave everything as it is.
    void searchPartition(io_registry_entry_t entry, std::size_t tbArrayIndex, std::size_t hddArrayIndex);
    void searchOtherDiskPartition(io_registry_entry_t entry, std::size_t hddArrayIndex);
    void searchOtherTBDiskPartition(io_registry_entry_t entry, std::size_t tbArrayIndex,
                                    std::size_t hddArrayIndex);

    void getMountPoint();
    void getOtherDiskMountPoint();
    void getOtherTBDiskMountPoint();

    // The bay a disk sits in, read off its registry path: "Slot-A".."Slot-D", or empty.
    static std::string getTBHDDSlotPath(const std::string& path);
    // The lines of the free-space tool's output that contain the device-node prefix. Each line is decoded
    // by itself: one that is not valid UTF-8 is left out, with a diagnostic naming it.
    static std::vector<FreeSpaceLine> parseFreeSpace(const std::string& output,
                                                     const std::string& deviceNodePrefix);

private:
    enum class MediaRule { enclosure, otherDisk, otherEnclosure };

    void walkMedia(io_registry_entry_t entry, DVSHddInfo& disk, MediaRule rule);
    void collectSwitches(IORegistryIterator& iterator, ThunderboltList& list, bool multiBay);
    void attachEnclosureDisks(IORegistryIterator& iterator, ThunderboltList& list, MediaRule rule);
    void appendOtherDisk(io_registry_entry_t mediaEntry, std::optional<std::string> model,
                         std::optional<std::string> serial);
    // The free-space lines of this scan: the tool runs once, at the first mount-point pass after a reset,
    // and its lines serve the later passes.
    const std::vector<FreeSpaceLine>& freeSpaceLines();
    std::vector<std::string> freeSpaceArguments() const;
    void fillMountPoints(const std::vector<std::shared_ptr<DVSHddInfo>>& disks);
    void fillMountPoints(const ThunderboltList& devices);
    // The free-space tool prints each control character of a mount point as "?"; the mount table has it.
    // A mount point that turns out not to be UTF-8 leaves its line out.
    void restoreUnprintedMountPoints(std::vector<FreeSpaceLine>& lines) const;

    IORegistry& registry_;
    CommandRunner& runner_;
    MachineSettings settings_;

    ThunderboltList tbArray_;
    HddList otherDiskArray_;
    ThunderboltList otherTBArray_;
    bool Scan_System_Disk_ = true;
    bool Scan_ESATA_Device_ = false;
    bool Scan_1394_Device_ = false;
    bool Scan_USB_Device_ = true;
    std::optional<std::string> machineModel_;
    std::optional<std::vector<FreeSpaceLine>> freeSpaceLines_;
};
