/*
 * Measures each mounted volume of a world and prints the figures as a fixed-width table. measure()
 * seeds a record from the mount entry, then either asks the file system or walks the folder,
 * depending on whether the folder is a mount point. A volume that fails becomes an error line and
 * the rest are still measured. format() works from the finished records alone.
 */
#include "FreeSpaceReport.h"

#include <algorithm>
#include <filesystem>

#include <sys/stat.h>
#include <sys/statvfs.h>

namespace fs = std::filesystem;

namespace {
// Space and files of a world volume, which this many bytes on average per file describe.
constexpr std::int64_t blocksPerInode = 8;

std::string percent(std::int64_t part, std::int64_t whole) {
    // An empty whole would divide by zero; it counts as 0%.
    if (whole <= 0)
        return "0%";
    // Rounds up, so a volume with anything used never shows 0%: 1 of 3 gives (100 + 2) / 3 = 34%.
    return std::to_string((part * 100 + whole - 1) / whole) + "%";
}

std::string padded(const std::string& text, std::size_t width, bool left = false) {
    // Text wider than its column is kept whole; the row shifts instead of losing digits.
    if (text.size() >= width)
        return text;
    const std::string fill(width - text.size(), ' ');
    return left ? text + fill : fill + text;
}

// Expects totalBlocks and usedBlocks to hold the mount entry's figures already, and adds what the
// folder holds to them.
Failure measureFolder(const fs::path& folder, VolumeUsage& usage) {
    struct stat top {};
    if (lstat(folder.c_str(), &top) != 0 || !S_ISDIR(top.st_mode))
        return "the volume folder " + folder.string() + " is missing";
    std::error_code error;
    std::int64_t blocks = 0;
    // Starts at 1 for the folder itself, which the iterator does not yield.
    std::int64_t entries = 1;
    for (auto it =
             fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        ++entries;
        struct stat status {};
        // An entry that cannot be examined, such as one deleted during the walk, stays counted but
        // adds no blocks.
        if (lstat(it->path().c_str(), &status) != 0)
            continue;
        // A folder on another device is a different file system: it counts as one entry and its
        // contents are left out. The recursion must be turned off before the loop's increment,
        // which would otherwise descend into it.
        if (S_ISDIR(status.st_mode) && status.st_dev != top.st_dev) {
            it.disable_recursion_pending();
            continue;
        }
        if (S_ISREG(status.st_mode))
            blocks += FreeSpaceReport::blocksFor(static_cast<std::uintmax_t>(status.st_size));
    }
    if (error)
        return "cannot read " + folder.string() + ": " + error.message();
    // Capped at the total so that available never goes negative: 900 used plus 200 found on a
    // 1000-block volume gives 1000 used, 0 available.
    usage.usedBlocks = std::min(usage.totalBlocks, usage.usedBlocks + blocks);
    usage.availableBlocks = usage.totalBlocks - usage.usedBlocks;
    usage.inodesUsed = entries;
    // Free inodes are an estimate from the size: 8000 blocks allow 1000 entries, less those found,
    // and never below 0.
    usage.inodesFree = std::max<std::int64_t>(0, usage.totalBlocks / blocksPerInode - entries);
    return std::nullopt;
}

Failure measureFileSystem(const fs::path& folder, VolumeUsage& usage) {
    struct statvfs figures {};
    if (statvfs(folder.c_str(), &figures) != 0)
        return "cannot measure the file system at " + folder.string();
    const auto toBlocks = [&](fsblkcnt_t count) {
        // Counts are in units of f_frsize: at 4096 bytes, 10 units become 80 blocks.
        return static_cast<std::int64_t>(count * figures.f_frsize / 512);
    };
    usage.totalBlocks = toBlocks(figures.f_blocks);
    usage.usedBlocks = toBlocks(figures.f_blocks - figures.f_bfree);
    // f_bavail leaves out space reserved for privileged users, so used plus available can be less
    // than the total.
    usage.availableBlocks = toBlocks(figures.f_bavail);
    usage.inodesUsed = static_cast<std::int64_t>(figures.f_files - figures.f_ffree);
    usage.inodesFree = static_cast<std::int64_t>(figures.f_ffree);
    return std::nullopt;
}
} // namespace

FreeSpaceReport::Report FreeSpaceReport::measure(const World& world, const MachineDescription& machine) {
    Report report;
    for (const MountEntry& mount : machine.mounts) {
        auto folder = world.mountFolder(mount);
        if (!folder) {
            report.errors.push_back(mount.device + ": " + folder.error());
            continue;
        }
        VolumeUsage usage;
        // Filled in before measuring, since the folder walk builds on these block counts; a real
        // file system overwrites them.
        usage.device = mount.device;
        usage.totalBlocks = mount.blocks;
        usage.usedBlocks = mount.usedBlocks;
        usage.mountPoint = mount.isStartup() ? "/" : folder.value().string();
        const Failure error = World::isMountPoint(folder.value()) ? measureFileSystem(folder.value(), usage)
                                                                  : measureFolder(folder.value(), usage);
        if (error)
            report.errors.push_back(mount.device + ": " + *error);
        else
            report.volumes.push_back(std::move(usage));
    }
    return report;
}

std::string FreeSpaceReport::format(const std::vector<VolumeUsage>& volumes) {
    std::string text =
        "Filesystem   512-blocks       Used  Available Capacity    iused      ifree %iused  Mounted on\n";
    for (const VolumeUsage& volume : volumes) {
        // Capacity is taken over used plus available, not the total, so reserved space is left
        // out: 30 used and 60 available give 34% even on a volume of 100 blocks.
        text += padded(volume.device, 12, true) + " " + padded(std::to_string(volume.totalBlocks), 10) + " " +
                padded(std::to_string(volume.usedBlocks), 10) + " " +
                padded(std::to_string(volume.availableBlocks), 10) + " " +
                padded(percent(volume.usedBlocks, volume.usedBlocks + volume.availableBlocks), 8) + " " +
                padded(std::to_string(volume.inodesUsed), 8) + " " +
                padded(std::to_string(volume.inodesFree), 10) + " " +
                padded(percent(volume.inodesUsed, volume.inodesUsed + volume.inodesFree), 6) + "  " +
                volume.mountPoint + "\n";
    }
    return text;
}
