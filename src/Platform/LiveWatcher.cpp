#include "LiveWatcher.h"

#include "DiskUtil/DiskJobClaims.h"
#include "System/Diagnostics.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <libudev.h>
#include <sys/sysmacros.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace {
// udev's daemon answers on this socket; without it, nothing sends udev's own events.
constexpr const char* udevControlSocket = "/run/udev/control";

// The node of the whole disk a block device belongs to: a partition's folder lies in its disk's.
std::string wholeDiskNode(udev_device* device, const std::string& syspath) {
    const char* type = udev_device_get_devtype(device);
    if (type && std::strcmp(type, "partition") == 0) {
        const std::string folder = syspath.substr(0, syspath.rfind('/'));
        return "/dev/" + folder.substr(folder.rfind('/') + 1);
    }
    const char* node = udev_device_get_devnode(device);
    return node ? node : "/dev/" + syspath.substr(syspath.rfind('/') + 1);
}
} // namespace

Result<std::unique_ptr<LiveWatcher>> LiveWatcher::start(const std::string& mountInfoFile,
                                                        const DiskJobClaims* jobClaims) {
    const int fd = open(mountInfoFile.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return Result<std::unique_ptr<LiveWatcher>>::failure("Cannot watch the mount table " + mountInfoFile +
                                                             ": " + std::strerror(errno));
    std::unique_ptr<LiveWatcher> watcher(new LiveWatcher(fd, mountInfoFile, jobClaims));
    watcher->mounts_ = watcher->readMounts().entries;
    watcher->startDeviceMonitor();
    return Result<std::unique_ptr<LiveWatcher>>::success(std::move(watcher));
}

LiveWatcher::LiveWatcher(int mountInfoFd, std::string mountInfoFile, const DiskJobClaims* jobClaims)
    : mountInfoFd_(mountInfoFd), mountInfoFile_(std::move(mountInfoFile)), jobClaims_(jobClaims) {}

LiveWatcher::~LiveWatcher() {
    if (burstTimerFd_ >= 0)
        close(burstTimerFd_);
    if (monitor_)
        udev_monitor_unref(monitor_);
    if (udev_)
        udev_unref(udev_);
    close(mountInfoFd_);
}

void LiveWatcher::startDeviceMonitor() {
    udev_ = udev_new();
    if (!udev_) {
        Diagnostics::log("Hot-plug is not seen: udev cannot be used; only mounts are watched.");
        return;
    }
    const bool daemonRuns = access(udevControlSocket, F_OK) == 0;
    monitor_ = udev_monitor_new_from_netlink(udev_, daemonRuns ? "udev" : "kernel");
    bool ready = monitor_ != nullptr;
    for (const char* subsystem : {"pci", "thunderbolt", "block"}) {
        if (ready)
            ready = udev_monitor_filter_add_match_subsystem_devtype(monitor_, subsystem, nullptr) >= 0;
    }
    if (ready)
        ready = udev_monitor_enable_receiving(monitor_) >= 0;
    if (!ready) {
        const std::string reason = std::strerror(errno);
        if (monitor_)
            udev_monitor_unref(monitor_);
        monitor_ = nullptr;
        Diagnostics::log("Hot-plug is not seen: the device event monitor cannot start (" + reason +
                         "); only mounts are watched.");
        return;
    }
    if (!daemonRuns)
        Diagnostics::log("No udev daemon runs here: hot-plug is taken from the kernel's own device events, "
                         "and a new volume label is not seen until the next rescan.");
    burstTimerFd_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (burstTimerFd_ < 0)
        Diagnostics::log(
            std::string("A disk that comes after its enclosure is not seen until the next rescan: "
                        "no timer for its events (") +
            std::strerror(errno) + ").");
}

std::vector<MachineWatcher::Descriptor> LiveWatcher::descriptors() const {
    // The kernel marks the mount table with a priority event when it changes.
    std::vector<Descriptor> watched{{mountInfoFd_, Descriptor::Event::priority}};
    if (monitor_)
        watched.push_back({udev_monitor_get_fd(monitor_), Descriptor::Event::readable});
    if (burstTimerFd_ >= 0)
        watched.push_back({burstTimerFd_, Descriptor::Event::readable});
    return watched;
}

// Reads the whole table through the descriptor that is being polled, so the reading also takes
// note of the kernel's change mark.
MountInfo LiveWatcher::readMounts() {
    std::string text;
    char buffer[16384];
    // The descriptor stays open between readings, so each one has to go back to the start.
    bool failed = lseek(mountInfoFd_, 0, SEEK_SET) < 0;
    while (!failed) {
        const ssize_t length = read(mountInfoFd_, buffer, sizeof buffer);
        // An interrupted read is tried again and does not count as a failure.
        if (length < 0 && errno == EINTR)
            continue;
        failed = length < 0;
        if (length <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(length));
    }
    MountInfo table = MountInfo::parse(text);
    if (failed)
        table.errors.push_back("Cannot read the mount table " + mountInfoFile_ + ": " + std::strerror(errno));
    // A line the table keeps is reported once, not at every change.
    for (const std::string& error : table.errors) {
        if (std::find(reportedErrors_.begin(), reportedErrors_.end(), error) == reportedErrors_.end())
            Diagnostics::log(error);
    }
    // Replaced, not added to: an error that goes away and later returns is logged again.
    reportedErrors_ = table.errors;
    return table;
}

bool LiveWatcher::takeDeviceEvents(std::vector<Change>& renames) {
    if (!monitor_)
        return false;
    bool seen = false;
    bool scopeRead = false;
    while (udev_device* device = udev_monitor_receive_device(monitor_)) {
        seen = true;
        const char* action = udev_device_get_action(device);
        const char* subsystem = udev_device_get_subsystem(device);
        const char* syspath = udev_device_get_syspath(device);
        if (subsystem && std::strcmp(subsystem, "block") == 0 && syspath) {
            if (!makerDisksPending_ && isMakerDiskEvent(syspath, wholeDiskNode(device, syspath), scopeRead)) {
                const itimerspec burst{{0, 0}, {0, kDiskBurstMilliseconds * 1000000L}};
                makerDisksPending_ = timerfd_settime(burstTimerFd_, 0, &burst, nullptr) == 0;
            }
            // A new label comes as a change that udev probed; the kernel's own change events (a loop
            // device set up or let go) carry no file system.
            if (action && std::strcmp(action, "change") == 0 &&
                udev_device_get_property_value(device, "ID_FS_TYPE")) {
                const dev_t number = udev_device_get_devnum(device);
                const std::string majorMinor =
                    std::to_string(major(number)) + ":" + std::to_string(minor(number));
                if (std::any_of(mounts_.begin(), mounts_.end(), [&](const MountInfo::Entry& mount) {
                        return mount.majorMinor == majorMinor;
                    }))
                    renames.push_back(Change::volumeRenamed);
            }
        }
        udev_device_unref(device);
    }
    return seen;
}

bool LiveWatcher::isMakerDiskEvent(const std::string& syspath, const std::string& diskNode, bool& scopeRead) {
    if (burstTimerFd_ < 0 || (jobClaims_ && jobClaims_->claimed(diskNode)))
        return false;
    // Loop devices and the like never sit below the maker's hardware.
    if (syspath.rfind("/sys/devices/virtual/", 0) == 0)
        return false;
    // A disk below hardware that came since the last look (or the first disk seen): look again, once
    // for all the events read.
    if (!makerDisks_.covers(syspath) && !scopeRead) {
        makerDisks_ = MakerDiskScope::read(mountInfoFile_);
        scopeRead = true;
    }
    return makerDisks_.covers(syspath);
}

bool LiveWatcher::burstEnded() {
    std::uint64_t expirations = 0;
    if (!makerDisksPending_ || read(burstTimerFd_, &expirations, sizeof expirations) != sizeof expirations)
        return false;
    makerDisksPending_ = false;
    return true;
}

std::vector<MachineWatcher::Change> LiveWatcher::takeChanges() {
    // The table first: a change event of a device is a new label only while the device is still mounted.
    std::vector<MountInfo::Entry> mounts = readMounts().entries;
    const std::vector<Change> mountChanged = mountChanges(mounts_, mounts);
    mounts_ = std::move(mounts);
    std::vector<Change> changes;
    std::vector<Change> renames;
    // One rebuild of the registry covers every device event read here.
    if (takeDeviceEvents(renames))
        changes.push_back(Change::registry);
    // The bays are looked at again once for the whole burst of a disk's events, after the rebuild.
    if (burstEnded())
        changes.push_back(Change::makerDisks);
    changes.insert(changes.end(), renames.begin(), renames.end());
    changes.insert(changes.end(), mountChanged.begin(), mountChanged.end());
    return changes;
}

bool LiveWatcher::isDiskMount(const MountInfo::Entry& mount) {
    // Package images are loop-mounted squashfs: a block device, but no disk of the user's.
    if (mount.fileSystemType == "squashfs")
        return false;
    // File systems without a device get an anonymous number (major 0); fuseblk gets its disk's.
    if (mount.majorMinor.rfind("0:", 0) != 0)
        return true;
    // btrfs reports an anonymous number too, but names its disk as the source.
    const bool fuse = mount.fileSystemType == "fuse" || mount.fileSystemType.rfind("fuse.", 0) == 0;
    return !fuse && mount.source.rfind("/dev/", 0) == 0;
}

std::optional<std::string> LiveWatcher::reportedMountPoint(const std::vector<MountInfo::Entry>& mounts,
                                                           const std::string& majorMinor) {
    // As the free-space tool keeps one line per device: a source that is a path beats one that is not,
    // a mount point nearer the root beats a longer one unless it shows a folder deeper in the file
    // system (a bind mount of a folder), and a later mount over the same folder beats the earlier one.
    const MountInfo::Entry* kept = nullptr;
    for (const MountInfo::Entry& mount : mounts) {
        if (mount.majorMinor != majorMinor || !isDiskMount(mount))
            continue;
        const bool replaces =
            !kept ||
            (mount.source.find('/') != std::string::npos && kept->source.find('/') == std::string::npos) ||
            (kept->mountPoint.size() > mount.mountPoint.size() && kept->root.size() >= mount.root.size()) ||
            (kept->source != mount.source && kept->mountPoint == mount.mountPoint);
        if (replaces)
            kept = &mount;
    }
    if (!kept)
        return std::nullopt;
    return kept->mountPoint;
}

std::vector<MachineWatcher::Change> LiveWatcher::mountChanges(const std::vector<MountInfo::Entry>& before,
                                                              const std::vector<MountInfo::Entry>& after) {
    // Devices in the order of their first disk mount, those mounted before first.
    std::vector<std::string> devices;
    for (const auto* table : {&before, &after}) {
        for (const MountInfo::Entry& mount : *table) {
            if (isDiskMount(mount) &&
                std::find(devices.begin(), devices.end(), mount.majorMinor) == devices.end())
                devices.push_back(mount.majorMinor);
        }
    }
    std::vector<Change> changes;
    std::vector<Change> mounted;
    for (const std::string& device : devices) {
        const auto was = reportedMountPoint(before, device);
        const auto is = reportedMountPoint(after, device);
        if (was && !is)
            changes.push_back(Change::volumeUnmounted);
        else if (!was && is)
            mounted.push_back(Change::volumeMounted);
        else if (was != is)
            changes.push_back(Change::volumeRenamed);
    }
    changes.insert(changes.end(), mounted.begin(), mounted.end());
    return changes;
}
