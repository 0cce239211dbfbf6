#pragma once

#include "Result.h"

#include "DiskUtil/BlockDisk.h"

#include <cstdint>
#include <string>

// Reads a disk and what the machine does with it from sysfs and /proc; its model and serial as the live
// registry has them (udev's, the ATA identify data's or sysfs').
class BlockDeviceReader {
public:
    struct Found {
        BlockDisk disk;
        bool isPartition = false;         // the node named one of the disk's partitions
        std::uint64_t partitionBytes = 0; // the size of that partition
    };
    // The disk a device node belongs to: the node itself or the disk of the partition it names.
    static Result<Found> diskFor(const std::string& node);
    static SystemState systemState();
};
