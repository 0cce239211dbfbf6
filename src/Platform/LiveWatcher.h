#pragma once

#include "MachineWatcher.h"
#include "Result.h"

#include "System/MountInfo.h"

#include <memory>
#include <string>
#include <vector>

struct udev;
struct udev_monitor;

// Watches the live machine: udev's device events (PCI, Thunderbolt, block) say the registry changed, and
// the kernel's mount table, read again whenever it changes, gives the mounts, unmounts and renames.
// Where no udev daemon runs, the kernel's own device events stand in for udev's; where there are none
// either, only the mount table is watched.
class LiveWatcher : public MachineWatcher {
public:
    static Result<std::unique_ptr<LiveWatcher>> start(const std::string& mountInfoFile);
    ~LiveWatcher() override;
    LiveWatcher(const LiveWatcher&) = delete;
    LiveWatcher& operator=(const LiveWatcher&) = delete;

    std::vector<Descriptor> descriptors() const override;
    std::vector<Change> takeChanges() override;

    // The mounts as last read.
    const std::vector<MountInfo::Entry>& mounts() const { return mounts_; }
    bool watchesDevices() const { return monitor_ != nullptr; }

    // What happened between two readings of the mount table, told apart by mount ID: a new ID was
    // mounted, a missing one unmounted, one with the same device at another place renamed (moved), and
    // an ID the kernel gave to another device is an unmount followed by a mount.
    static std::vector<Change> mountChanges(const std::vector<MountInfo::Entry>& before,
                                            const std::vector<MountInfo::Entry>& after);

private:
    LiveWatcher(int mountInfoFd, std::string mountInfoFile);
    void startDeviceMonitor();
    MountInfo readMounts();
    // Whether a device event was seen; a change event of a mounted block device (a new label) adds a
    // rename.
    bool takeDeviceEvents(std::vector<Change>& renames);

    int mountInfoFd_;
    std::string mountInfoFile_;
    std::vector<MountInfo::Entry> mounts_;
    std::vector<std::string> reportedErrors_;
    udev* udev_ = nullptr;
    udev_monitor* monitor_ = nullptr;
};
