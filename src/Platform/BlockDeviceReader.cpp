/*
 * Gathers what is known of one disk and, separately, how the whole machine uses its disks. diskFor
 * goes from a device node through its major and minor numbers to the sysfs folder, climbs from a
 * partition to its disk and collects sizes, holders and partitions there. systemState brings
 * together the mounts, the swap devices and the processes' open files and folders. The helpers for
 * single sysfs values fall back to zero, an empty list or an absent optional when a file cannot be
 * read, so one missing attribute does not fail the call.
 */
#include "BlockDeviceReader.h"

#include "AtomicFile.h"
#include "LinuxDevices.h"

#include "DiskUtil/DiskSafety.h"

#include <cstring>
#include <filesystem>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
// Absent for an unreadable file and for a blank first line alike, so callers need one fallback for
// both. Without a line end, find gives npos and substr takes the whole text.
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

// The text "8:17" becomes major 8 and minor 17; an unreadable file is taken as 0:0.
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

// sysfs gives sizes in 512-byte sectors, whatever the disk's own sector size.
std::uint64_t bytesOf(const fs::path& folder) {
    const auto text = firstLine(folder / "size").value_or("0");
    try {
        // A size of 2048, for example, is 1,048,576 bytes.
        return std::stoull(text) * 512;
    } catch (const std::exception&) {
        return 0;
    }
}

std::vector<std::string> holdersIn(const fs::path& folder) {
    std::vector<std::string> holders;
    std::error_code error;
    // With a missing folder the overload taking an error yields an end iterator, so the list stays
    // empty and nothing is thrown.
    for (const auto& entry : fs::directory_iterator(folder / "holders", error))
        holders.push_back(entry.path().filename().string());
    return holders;
}

std::optional<std::string> powerOffFileOf(const fs::path& diskFolder) {
    std::error_code error;
    // The link is resolved first because the bus is recognised by the real device path, where a
    // parent folder such as "usb1" shows.
    const fs::path device = fs::canonical(diskFolder / "device", error);
    if (error || !fs::exists(device / "delete"))
        return std::nullopt;
    const std::string path = device.string();
    // The "delete" file alone is not enough, since fixed SCSI and SATA disks have one too: the
    // disk must also be marked removable or have USB or Thunderbolt in its path.
    const bool removable = firstLine(diskFolder / "removable") == "1";
    if (!removable && path.find("/usb") == std::string::npos && path.find("thunderbolt") == std::string::npos)
        return std::nullopt;
    return (device / "delete").string();
}
} // namespace

Result<BlockDeviceReader::Found> BlockDeviceReader::diskFor(const std::string& node) {
    struct stat info {};
    // stat follows links, so a name under /dev/disk/by-id works as well as /dev/sda.
    if (stat(node.c_str(), &info) != 0)
        return Result<Found>::failure(node + ": " + std::strerror(errno));
    if (!S_ISBLK(info.st_mode))
        return Result<Found>::failure(node + " is not a block device.");
    std::error_code error;
    // For a partition 8:17 the link leads to a folder ending in, say, sda/sda1, which is why the
    // parent of a partition's folder is its disk.
    fs::path folder = fs::canonical("/sys/dev/block/" + std::to_string(major(info.st_rdev)) + ":" +
                                        std::to_string(minor(info.st_rdev)),
                                    error);
    if (error)
        return Result<Found>::failure(node + " is not known to sysfs.");
    Found found;
    found.isPartition = fs::exists(folder / "partition");
    if (found.isPartition) {
        // Has to be read before folder moves up to the disk.
        found.partitionBytes = bytesOf(folder);
        folder = folder.parent_path();
    }
    BlockDisk& disk = found.disk;
    disk.name = folder.filename().string();
    disk.node = "/dev/" + disk.name;
    disk.device = numberIn(folder / "dev");
    disk.bytes = bytesOf(folder);
    disk.holders = holdersIn(folder);
    // Partitions are those child folders that hold a "partition" file; others, such as "queue",
    // are passed over.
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

namespace {
// Every process's open files by the mount they lie on (fdinfo's mnt_id, read without touching the file, so
// that a hung network mount cannot hold the check), and its working and root folders by path.
std::vector<ProcessUse> processUses() {
    std::vector<ProcessUse> uses;
    // Processes come and go while /proc is read: whatever vanished is passed over.
    std::error_code error;
    for (fs::directory_iterator process("/proc", error), end; !error && process != end;
         process.increment(error)) {
        const std::string pidText = process->path().filename().string();
        // Only the all-digit names in /proc are processes.
        if (pidText.empty() || pidText.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const int pid = std::stoi(pidText);
        if (pid == getpid())
            continue;
        const std::string command = firstLine(process->path() / "comm").value_or("process");
        std::error_code folderError;
        for (const char* link : {"cwd", "root"}) {
            const fs::path target = fs::read_symlink(process->path() / link, folderError);
            // Folders are recorded by path without a mount id, open files further down by mount id
            // with an empty path.
            if (!folderError)
                uses.push_back({pid, command, std::nullopt, target.string()});
        }
        // Constructing the iterator sets folderError anew, so an unreadable link above does not
        // keep the open files from being listed.
        for (fs::directory_iterator fd(process->path() / "fdinfo", folderError); !folderError && fd != end;
             fd.increment(folderError)) {
            auto info = AtomicFile::read(fd->path(), 4096);
            if (!info)
                continue;
            const auto at = info.value().find("mnt_id:");
            if (at == std::string::npos)
                continue;
            try {
                // The number starts after the seven characters of "mnt_id:"; stoi skips the white
                // space before it and stops at the line end.
                uses.push_back({pid, command, std::stoi(info.value().substr(at + 7)), {}});
            } catch (const std::exception&) {
            }
        }
    }
    return uses;
}
} // namespace

SystemState BlockDeviceReader::systemState() {
    SystemState state;
    if (auto mountInfo = AtomicFile::read("/proc/self/mountinfo", 16 << 20))
        state.mounts = DiskSafety::parseMountInfo(mountInfo.value());
    if (auto swaps = AtomicFile::read("/proc/swaps", 1 << 20)) {
        for (const auto& name : DiskSafety::parseSwaps(swaps.value())) {
            struct stat info {};
            if (stat(name.c_str(), &info) != 0)
                continue;
            // A swap partition is itself the device, given by st_rdev; a swap file lies on a file
            // system, whose device is st_dev.
            const dev_t device = S_ISBLK(info.st_mode) ? info.st_rdev : info.st_dev;
            state.swapDevices.push_back({major(device), minor(device)});
        }
    }
    state.processUses = processUses();
    return state;
}
