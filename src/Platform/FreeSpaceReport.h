#pragma once

#include "MachineDescription.h"
#include "World.h"

#include <cstdint>
#include <string>
#include <vector>

// What the free-space tool reports for one mounted volume of a world; sizes in 512-byte blocks.
struct VolumeUsage {
    std::string device;
    std::int64_t totalBlocks = 0;
    std::int64_t usedBlocks = 0;
    std::int64_t availableBlocks = 0;
    std::int64_t inodesUsed = 0;
    std::int64_t inodesFree = 0;
    std::string mountPoint;
};

// The free-space tool of a world. A volume's used space is what its folder holds (every file rounded
// up to whole blocks) on top of the blocks its mount entry says were taken already, or the file system's
// own figures when the folder is itself a mount point.
class FreeSpaceReport {
public:
    struct Report {
        std::vector<VolumeUsage> volumes;
        std::vector<std::string> errors; // one per volume that could not be measured
    };

    static Report measure(const World& world, const MachineDescription& machine);
    // The header line, then one line per volume in the nine-field layout: device node, total, used,
    // available, capacity %, inodes used, inodes free, inode %, mount point.
    static std::string format(const std::vector<VolumeUsage>& volumes);
    // Blocks a file of this many bytes takes.
    static std::int64_t blocksFor(std::uintmax_t bytes) {
        return static_cast<std::int64_t>((bytes + 511) / 512);
    }
};
