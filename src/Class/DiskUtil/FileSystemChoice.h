#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// A file system a disk can be erased to on a Linux machine: how the format box names it, how the disk
// tool and mount call it, and how long its label may be. The label becomes the volume's folder name, so a
// name the file system would shorten or refuse is caught before anything is erased.
struct FileSystemChoice {
    enum class LabelUnit { bytes, characters, asciiCharacters };

    std::string name;                     // shown in the format box: "ext4", "exFAT"
    std::string toolType;                 // the disk tool's TYPE and mkfs suffix: "ext4", "exfat", "vfat"
    std::vector<std::string> kernelTypes; // names in /proc/filesystems that mount it
    std::vector<std::string> fuseTypes;   // "mount -t" types served by a mount.TYPE helper instead
    std::size_t labelLimit = 0;
    LabelUnit labelUnit = LabelUnit::bytes;
    // Whether the file system has no owners of its own, so files belong to whoever mounts it.
    bool ownerlessMount = false;
    // GPT partition type for the one partition of an erased disk.
    std::string partitionType;
    // "A" or "An", as the name is said ("an ext4 volume", "a FAT volume").
    std::string article;
    // The smallest partition its mkfs makes the file system on: mkfs.xfs refuses less than 300 MiB,
    // mkfs.btrfs less than 109 MiB (114294784 bytes, its single-device minimum); for the others the
    // smallest size their mkfs took, rounded up to whole MiB.
    std::uint64_t minimumBytes = 0;

    // Every file system the tool knows, in the order the format box offers them.
    static const std::vector<FileSystemChoice>& known();
    // By format-box name or tool type, ignoring case.
    static const FileSystemChoice* find(const std::string& name);

    // The ones this machine can both make and mount: its mkfs.TYPE is present, and /proc/filesystems
    // lists a kernel type or a mount.TYPE helper serves a FUSE type.
    static std::vector<FileSystemChoice> available(const std::function<bool(const std::string&)>& hasProgram,
                                                   const std::string& procFilesystems);

    // Room an erased disk gives up to its partition table: the first MiB (the table, the partition aligned
    // to 1 MiB) and the table's backup at the end.
    static constexpr std::uint64_t kPartitionTableBytes = 2ull << 20;
    // Whether a disk (wholeDisk: erased to one new partition) or a partition of this many bytes holds the
    // file system.
    bool fits(std::uint64_t bytes, bool wholeDisk) const;
    // Why the file system cannot be made on the disk or partition named `what`, or absent when it fits.
    std::optional<std::string> sizeProblem(const std::string& what, std::uint64_t bytes,
                                           bool wholeDisk) const;
    // Of the named file systems, those that fit on every disk of these sizes, erased whole; names this
    // table does not know are kept.
    static std::vector<std::string> fitting(const std::vector<std::string>& names,
                                            const std::vector<std::uint64_t>& diskBytes);

    // Why the name cannot be this file system's label, or absent when it can, unchanged.
    std::optional<std::string> labelProblem(const std::string& label) const;
    // The "mount -t" type: the kernel's where it has one, else the FUSE helper's.
    std::string mountType(const std::string& procFilesystems) const;
};
