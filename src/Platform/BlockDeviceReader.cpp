/*
 * Describes one disk from sysfs, starting at any device node on it, and collects the mounts and
 * swap devices of the running system. diskFor turns the node into a device number, the number into
 * a sysfs folder and a partition's folder into that of its disk, then fills the record from the
 * small files there. systemState is independent of it and reads /proc. Both use device numbers, so
 * the two results can be compared without relying on node names.
 */
#include "BlockDeviceReader.h"

#include "AtomicFile.h"
#include "LinuxDevices.h"

#include "DiskUtil/DiskSafety.h"

#include <cstring>
#include <filesystem>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace fs = std::filesystem;

namespace {
// A file that is absent, unreadable, blank in its first line or over 4096 bytes gives nullopt, so
// callers have one kind of absence to handle. Trailing blanks are cut, leading ones kept.
std::optional<std::string> firstLine(const fs::path& file) {
    auto content = AtomicFile::read(file, 4096);
    if (!content)
        return std::nullopt;
    std::string text = content.value().substr(0, content.value().find('\n'));
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.pop_back();
    if (text.empty())
        return std::nullopt;
    return text;
}

// "8:17" becomes {8, 17}. An unreadable file counts as "0:0", and text that stoul rejects gives a
// default DeviceNumber.
DeviceNumber numberIn(const fs::path& devFile) {
    const auto text = firstLine(devFile).value_or("0:0");
    const auto colon = text.find(':');
    try {
        return {static_cast<unsigned>(std::stoul(text.substr(0, colon))),
                static_cast<unsigned>(std::stoul(text.substr(colon + 1)))};
    } catch (const std::exception&) {
        return {};
    }
}

std::vector<std::string> holdersIn(const fs::path& folder) {
    std::vector<std::string> holders;
    std::error_code error;
    // With the error code passed in, a missing holders folder gives an empty list instead of an
    // exception.
    for (const auto& entry : fs::directory_iterator(folder / "holders", error))
        holders.push_back(entry.path().filename().string());
    return holders;
}

// Gives the device's sysfs delete file for a disk whose removable flag reads 1 or whose device
// path runs through USB or Thunderbolt. Other disks, such as one on an internal SATA port, get
// nullopt.
std::optional<std::string> powerOffFileOf(const fs::path& diskFolder) {
    std::error_code error;
    // The link has to be resolved first: only the real path shows the buses the disk hangs on.
    const fs::path device = fs::canonical(diskFolder / "device", error);
    if (error || !fs::exists(device / "delete"))
        return std::nullopt;
    const std::string path = device.string();
    const bool removable = firstLine(diskFolder / "removable") == "1";
    if (!removable && path.find("/usb") == std::string::npos && path.find("thunderbolt") == std::string::npos)
        return std::nullopt;
    return (device / "delete").string();
}
} // namespace

Result<BlockDeviceReader::Found> BlockDeviceReader::diskFor(const std::string& node) {
    struct stat info {};
    if (stat(node.c_str(), &info) != 0)
        return Result<Found>::failure(node + ": " + std::strerror(errno));
    if (!S_ISBLK(info.st_mode))
        return Result<Found>::failure(node + " is not a block device.");
    std::error_code error;
    // The sysfs entry is a link into the device tree, where a partition's folder lies inside its
    // disk's, as in sda/sda1. Once it is resolved, the parent of a partition folder is therefore
    // the disk.
    fs::path folder = fs::canonical("/sys/dev/block/" + std::to_string(major(info.st_rdev)) + ":" +
                                        std::to_string(minor(info.st_rdev)),
                                    error);
    if (error)
        return Result<Found>::failure(node + " is not known to sysfs.");
    Found found;
    found.isPartition = fs::exists(folder / "partition");
    if (found.isPartition)
        folder = folder.parent_path();
    BlockDisk& disk = found.disk;
    disk.name = folder.filename().string();
    disk.node = "/dev/" + disk.name;
    disk.device = numberIn(folder / "dev");
    disk.holders = holdersIn(folder);
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        if (!fs::exists(entry.path() / "partition"))
            continue;
        disk.partitions.push_back({"/dev/" + entry.path().filename().string(), numberIn(entry.path() / "dev"),
                                   holdersIn(entry.path())});
    }
    // Model and serial as the live registry reads them, so that the window's identity matches.
    const LinuxDevices devices = LinuxDevices::read();
    if (const LinuxBlockDevice* record = devices.blockDevice(disk.name)) {
        if (!record->model.empty())
            disk.model = record->model;
        if (!record->serial.empty())
            disk.serial = record->serial;
    }
    disk.diskseq = firstLine(folder / "diskseq");
    disk.powerOffFile = powerOffFileOf(folder);
    return Result<Found>::success(std::move(found));
}

SystemState BlockDeviceReader::systemState() {
    SystemState state;
    if (auto mountInfo = AtomicFile::read("/proc/self/mountinfo", 16 << 20))
        state.mounts = DiskSafety::parseMountInfo(mountInfo.value());
    if (auto swaps = AtomicFile::read("/proc/swaps", 1 << 20)) {
        for (const auto& name : DiskSafety::parseSwaps(swaps.value())) {
            struct stat info {};
            if (stat(name.c_str(), &info) != 0)
                continue;
            // A swap partition counts by its own number, a swap file by the device of the file
            // system that holds it.
            const dev_t device = S_ISBLK(info.st_mode) ? info.st_rdev : info.st_dev;
            state.swapDevices.push_back({major(device), minor(device)});
        }
    }
    return state;
}
