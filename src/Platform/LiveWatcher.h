#pragma once

#include "MachineWatcher.h"
#include "MakerDiskScope.h"
#include "Result.h"

#include "System/MountInfo.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class DiskJobClaims;
struct udev;
struct udev_monitor;

// Watches the live machine: udev's device events (PCI, Thunderbolt, block) say the registry changed, and
// those of the maker's disks that the bays must be looked at again; the kernel's mount table, read again
// whenever it changes, gives the mounts, unmounts and renames of disks. Where no udev daemon runs, the
// kernel's own device events stand in for udev's; where there are none either, only the mount table is
// watched.
class LiveWatcher : public MachineWatcher {
public:
    // How long the events of the maker's disks are gathered into one makerDisks change: a disk and its
    // partitions come one after the other.
    static constexpr int kDiskBurstMilliseconds = 250;

    // jobClaims: the disks the program's own erases and ejects work on, whose events are not reported;
    // none when it runs no such jobs.
    static Result<std::unique_ptr<LiveWatcher>> start(const std::string& mountInfoFile,
                                                      const DiskJobClaims* jobClaims = nullptr);
    ~LiveWatcher() override;
    LiveWatcher(const LiveWatcher&) = delete;
    LiveWatcher& operator=(const LiveWatcher&) = delete;

    std::vector<Descriptor> descriptors() const override;
    std::vector<Change> takeChanges() override;

    // The mounts as last read.
    const std::vector<MountInfo::Entry>& mounts() const { return mounts_; }
    bool watchesDevices() const { return monitor_ != nullptr; }
    // Whether events of the maker's disks were seen whose makerDisks change waits for the burst's end.
    bool makerDisksPending() const { return makerDisksPending_; }

    // What happened to the disks' volumes between two readings of the mount table. Only disk mounts
    // count (isDiskMount); each device is judged by the mount point the free-space tool shows for it
    // (reportedMountPoint): it was mounted when it gets one, unmounted when it loses its last, renamed
    // when that mount point changes. Other mounts of a device that stays mounted change nothing.
    static std::vector<Change> mountChanges(const std::vector<MountInfo::Entry>& before,
                                            const std::vector<MountInfo::Entry>& after);
    // A mount whose source is a block device, squashfs images aside: not tmpfs, overlay, proc and the
    // like, nor FUSE without a device (fuseblk has one).
    static bool isDiskMount(const MountInfo::Entry& mount);
    // The one mount point the free-space tool shows for a device ("8:17") among its disk mounts.
    static std::optional<std::string> reportedMountPoint(const std::vector<MountInfo::Entry>& mounts,
                                                         const std::string& majorMinor);

private:
    LiveWatcher(int mountInfoFd, std::string mountInfoFile, const DiskJobClaims* jobClaims);
    void startDeviceMonitor();
    MountInfo readMounts();
    // Whether a device event was seen; a change event of a mounted block device (a new label) adds a
    // rename, and an event of a maker's disk starts a burst.
    bool takeDeviceEvents(std::vector<Change>& renames);
    // Whether a block device's event belongs to a disk of the maker's that no job of the program holds.
    bool isMakerDiskEvent(const std::string& syspath, const std::string& diskNode, bool& scopeRead);
    bool burstEnded();

    int mountInfoFd_;
    std::string mountInfoFile_;
    const DiskJobClaims* jobClaims_;
    std::vector<MountInfo::Entry> mounts_;
    std::vector<std::string> reportedErrors_;
    udev* udev_ = nullptr;
    udev_monitor* monitor_ = nullptr;
    // Armed by the first event of the maker's disks; the burst ends when it expires.
    int burstTimerFd_ = -1;
    bool makerDisksPending_ = false;
    MakerDiskScope makerDisks_;
};
