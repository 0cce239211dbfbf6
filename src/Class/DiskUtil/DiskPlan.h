#pragma once

#include "DiskUtil/BlockDisk.h"
#include "DiskUtil/DiskToolRequest.h"
#include "DiskUtil/FileSystemChoice.h"

#include <optional>
#include <string>
#include <vector>

// One step of erasing or ejecting a disk with the standard tools, as root.
struct DiskStep {
    enum class Kind {
        run,               // command: program and arguments, no shell; input goes to its standard input
        lockDisk,          // take an exclusive flock on the whole disk's node path, held until unlockDisk;
                           // refuse when another program holds one (as udev's own tools honour)
        unlockDisk,        // let go of the lock
        claimExclusive,    // open path with O_EXCL and close it again; refuse when it is busy
        waitForNode,       // wait until the kernel has made the device node path
        makeMountFolder,   // create path (and its parents); refuse when it exists and is not an empty folder
        removeMountFolder, // remove the empty folder path a volume was mounted on
        powerOff,          // write "1" to the sysfs file path
    };
    // What the disk holds while the step runs, which is what a failure of the step leaves it in.
    enum class Stage {
        untouched,    // unmounting and claiming: nothing written yet
        writingTable, // the first write: a new partition table, or the partition's signatures wiped
        wiped,        // the old volumes are gone and the new file system is not made yet
        formatted,    // the new volume is there; it is being mounted and handed over
    };
    Kind kind = Kind::run;
    Stage stage = Stage::untouched;
    std::vector<std::string> command;
    std::string input;
    std::string path;

    // A line for the dry run and for error messages.
    std::string describe() const;
};

// The steps for a request on a disk, made without touching anything.
//   eraseDisk: lock the disk, unmount every volume of the disk, claim it, write a new GPT partition table
//   with one
//              partition over the whole disk, make the file system on it labelled with the name and mount
//              it at volumesRoot/NAME, then unlock it. The tools run meanwhile take no lock of their own.
//   create:    the same on one existing partition, keeping the partition table.
//   eject:     unmount every volume and power the drive off where it can be.
struct DiskPlan {
    struct Context {
        std::string volumesRoot;
        std::string mountType;            // "mount -t" type of the chosen file system
        std::optional<unsigned> ownerUid; // owner of an ownerless file system's files
        std::optional<unsigned> ownerGid;
        bool udevRunning = false; // wait for udev to see the new file system before returning
    };

    std::vector<DiskStep> steps;
    std::string mountPoint; // empty for eject
    std::string partition;  // the node erased

    static DiskPlan make(const DiskToolRequest& request, const FileSystemChoice* fileSystem,
                         const BlockDisk& disk, const std::vector<MountEntry>& mounts,
                         const Context& context);

    // What a failed erase says: the step's complaint and what the disk now holds.
    static std::string eraseFailure(DiskStep::Stage stage, const std::string& disk,
                                    const std::string& problem, const FileSystemChoice& fileSystem,
                                    const std::string& name);

    // The mkfs command labelling the node with the name.
    static std::vector<std::string> mkfsCommand(const FileSystemChoice& fileSystem, const std::string& name,
                                                const std::string& node);
};
