#pragma once

#include "LinuxDevices.h"

#include "ThunderboltDevice/DVSScanDevice.h"

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

// Decides which file systems of the maker's disks the live machine mounts by itself, as a desktop would
// for removable disks: each file system once, when its disk first shows up. A volume unmounted after that
// (ejected, erased, unmounted by the user) stays unmounted until its disk goes and comes back.
class VolumeAutomounter {
public:
    // A file system to mount.
    struct Volume {
        std::string node;      // "/dev/sdb1"
        std::string mountType; // the "mount -t" type
        std::string label;     // empty when it has none
    };

    // procFilesystems: the kernel's list (LiveFileSystems::procFilesystems); hasProgram: whether a
    // program such as a mount.TYPE helper is installed.
    VolumeAutomounter(std::string procFilesystems, std::function<bool(const std::string&)> hasProgram);

    // The whole disks (names such as "sdb") of the maker's enclosures, its other Thunderbolt devices and
    // its USB disks among what the scanner found.
    static std::set<std::string> makerDisks(const DVSScanDevice& scanner, const LinuxDevices& devices);

    // The volumes to mount after a scan that found these disks: the file systems of each disk not seen on
    // it before that are not mounted and that this machine mounts. Disks in busyDisks (nodes an erase or
    // eject has claimed) get nothing; what they hold counts as seen. Disks no longer found are forgotten.
    std::vector<Volume> volumesToMount(const std::set<std::string>& disks, const LinuxDevices& devices,
                                       const std::set<std::string>& busyDisks);

    // The "mount -t" type for a file system udev or blkid names, absent when this machine cannot mount it.
    std::optional<std::string> mountType(const std::string& fileSystem) const;

private:
    // What tells a disk apart from another put in its place under the same node.
    static std::string identityOf(const LinuxBlockDevice& disk);

    std::string procFilesystems_;
    std::set<std::string> kernelTypes_;
    std::function<bool(const std::string&)> hasProgram_;
    // Disk identity -> the volumes (node and file system) already decided on.
    std::map<std::string, std::set<std::string>> seen_;
};
