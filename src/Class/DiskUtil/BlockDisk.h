#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A block device's kernel number, as /proc/self/mountinfo and stat() give it.
struct DeviceNumber {
    unsigned major = 0;
    unsigned minor = 0;
    bool operator==(const DeviceNumber&) const = default;
};

// One line of /proc/self/mountinfo.
struct MountEntry {
    DeviceNumber device;
    std::string source;     // "/dev/sdb1"
    std::string mountPoint; // unescaped
    std::string fsType;
    int mountId = -1;
};

struct BlockPartition {
    std::string node; // "/dev/sdb1"
    DeviceNumber device;
    std::vector<std::string> holders; // "dm-0", "md127"
};

// A whole disk as sysfs shows it.
struct BlockDisk {
    std::string name; // "sdb", "loop3"
    std::string node; // "/dev/sdb"
    DeviceNumber device;
    std::uint64_t bytes = 0;
    std::vector<std::string> holders;
    std::vector<BlockPartition> partitions;
    std::optional<std::string> model;
    std::optional<std::string> serial;
    std::optional<std::string> diskseq;
    // Where writing "1" detaches the drive from its bus, where the drive can be taken away.
    std::optional<std::string> powerOffFile;

    // The node of partition `number` on this disk: "/dev/sdb1", "/dev/loop3p1".
    std::string partitionNode(int number) const;
};

// A process using a mounted file system: an open file, known by the mount it was opened on, or its working
// folder or root folder, known by path.
struct ProcessUse {
    int pid = 0;
    std::string command; // as /proc/PID/comm has it
    std::optional<int> mountId;
    std::string path;
};

// What the machine is doing with its block devices right now.
struct SystemState {
    std::vector<MountEntry> mounts;
    std::vector<DeviceNumber> swapDevices; // the device of each active swap, or of the file system holding it
    std::vector<ProcessUse> processUses;
};

// The identity the caller expects of the disk; absent fields are not checked.
struct DiskIdentity {
    std::optional<std::string> model;
    std::optional<std::string> serial;
    std::optional<std::string> diskseq;
};
