#include "VolumeAutomounter.h"

#include "MakerDiskScope.h"

#include "DiskUtil/FileSystemChoice.h"
#include "System/Diagnostics.h"

#include <sstream>

namespace {
constexpr const char* kNodePrefix = "/dev/";

bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Swap, members of RAID sets, LVM and LUKS, and EFI system partitions are not volumes of their own.
bool isContainerOrSystem(const LinuxBlockDevice& device) {
    const std::string& type = device.fileSystem;
    return type == "swap" || device.raidMember || endsWith(type, "_raid_member") || type == "LVM2_member" ||
           type == "crypto_LUKS" || device.isEfiSystemPartition() || !device.holders.empty();
}
} // namespace

VolumeAutomounter::VolumeAutomounter(std::string procFilesystems,
                                     std::function<bool(const std::string&)> hasProgram)
    : procFilesystems_(std::move(procFilesystems)), hasProgram_(std::move(hasProgram)) {
    std::istringstream lines(procFilesystems_);
    for (std::string line; std::getline(lines, line);) {
        const auto gap = line.find_last_of("\t ");
        const std::string type = gap == std::string::npos ? line : line.substr(gap + 1);
        if (!type.empty())
            kernelTypes_.insert(type);
    }
}

std::set<std::string> VolumeAutomounter::makerDisks(const DVSScanDevice& scanner,
                                                    const LinuxDevices& devices) {
    std::set<std::string> disks;
    const MakerDiskScope scope = MakerDiskScope::of(devices);
    // The scanner names a disk by its node or by its volumes' nodes; both lead to the whole disk.
    const auto add = [&](const DVSHddInfo& hdd, bool inScopeOnly) {
        std::vector<std::string> nodes;
        if (hdd.devPath())
            nodes.push_back(*hdd.devPath());
        for (const auto& volume : hdd.bsdPathArray()) {
            if (volume->devPath())
                nodes.push_back(*volume->devPath());
        }
        for (const std::string& node : nodes) {
            if (node.rfind(kNodePrefix, 0) != 0)
                continue;
            const LinuxBlockDevice* device =
                devices.blockDevice(node.substr(std::string(kNodePrefix).size()));
            const LinuxBlockDevice* disk =
                device && !device->isDisk() ? devices.blockDevice(device->disk) : device;
            if (disk && (!inScopeOnly || scope.covers(disk->syspath)))
                disks.insert(disk->name);
        }
    };
    for (const auto* list : {&scanner.tbArray(), &scanner.otherTBArray()}) {
        for (const auto& device : *list) {
            for (const auto& hdd : device->hddArray())
                add(*hdd, false);
        }
    }
    // The other disks are the startup disk, eSATA disks of any maker and USB disks: only those below the
    // maker's devices (its USB disks) are its own.
    for (const auto& hdd : scanner.otherDiskArray())
        add(*hdd, true);
    return disks;
}

std::vector<VolumeAutomounter::Volume>
VolumeAutomounter::volumesToMount(const std::set<std::string>& disks, const LinuxDevices& devices,
                                  const std::set<std::string>& busyDisks) {
    std::vector<Volume> volumes;
    std::map<std::string, std::set<std::string>> present;
    for (const std::string& name : disks) {
        const LinuxBlockDevice* disk = devices.blockDevice(name);
        if (!disk || !disk->isDisk() || devices.startupDisks.count(name) > 0)
            continue;
        const std::string identity = identityOf(*disk);
        std::set<std::string>& seen = present[identity];
        seen = seen_[identity];
        const bool busy = busyDisks.count(disk->node) > 0;
        for (const LinuxBlockDevice& device : devices.blockDevices) {
            const bool onDisk = device.name == name ? !device.hasPartitions : device.disk == name;
            // A file system udev or blkid has not recognised yet is decided on once it has been.
            if (!onDisk || device.fileSystem.empty())
                continue;
            if (!seen.insert(device.node + "\t" + device.fileSystem).second)
                continue;
            if (busy || device.mounted || isContainerOrSystem(device))
                continue;
            const auto type = mountType(device.fileSystem);
            if (!type) {
                Diagnostics::log("Not mounted: " + device.node + " holds " + device.fileSystem +
                                 ", which this machine does not mount.");
                continue;
            }
            volumes.push_back({device.node, *type, device.label});
        }
    }
    // A disk an erase or eject is working on may be away for a moment: it is still the same disk.
    for (const auto& [identity, seen] : seen_) {
        for (const std::string& node : busyDisks) {
            if (identity.rfind(node + "\n", 0) == 0)
                present.emplace(identity, seen);
        }
    }
    seen_ = std::move(present);
    return volumes;
}

std::optional<std::string> VolumeAutomounter::mountType(const std::string& fileSystem) const {
    if (fileSystem.empty())
        return std::nullopt;
    const auto usable = [&](const std::string& type) {
        return !type.empty() && (kernelTypes_.count(type) > 0 || hasProgram_("mount." + type));
    };
    // The kernel may call a file system by another name than blkid does (ntfs3), or leave it to a helper.
    if (const FileSystemChoice* choice = FileSystemChoice::find(fileSystem)) {
        const std::string type = choice->mountType(procFilesystems_);
        if (usable(type))
            return type;
    }
    if (usable(fileSystem))
        return fileSystem;
    return std::nullopt;
}

std::string VolumeAutomounter::identityOf(const LinuxBlockDevice& disk) {
    return disk.node + "\n" + disk.model + "\n" + disk.serial + "\n" + std::to_string(disk.bytes);
}
