/*
 * Collects changes in devices and mounts for a caller that waits on file descriptors. The caller
 * polls what descriptors returns, then calls takeChanges, which drains the device events, reads
 * the mount table again and compares it with the entries kept from the last reading. Start takes
 * the first reading, so mounts that are already there are not reported as new. Device watching is
 * optional: when it cannot start, monitor_ stays null and the mount side works alone.
 */
#include "LiveWatcher.h"

#include "System/Diagnostics.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>

#include <fcntl.h>
#include <libudev.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {
// udev's daemon answers on this socket; without it, nothing sends udev's own events.
constexpr const char* udevControlSocket = "/run/udev/control";

// Compares the source as well as the number, so a mount ID reused for something else is noticed
// when either differs.
bool sameDevice(const MountInfo::Entry& a, const MountInfo::Entry& b) {
    return a.majorMinor == b.majorMinor && a.source == b.source;
}
} // namespace

// Only a mount table that cannot be opened makes this fail; trouble with udev is logged and the
// watcher still starts.
Result<std::unique_ptr<LiveWatcher>> LiveWatcher::start(const std::string& mountInfoFile) {
    const int fd = open(mountInfoFile.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return Result<std::unique_ptr<LiveWatcher>>::failure("Cannot watch the mount table " + mountInfoFile +
                                                             ": " + std::strerror(errno));
    std::unique_ptr<LiveWatcher> watcher(new LiveWatcher(fd, mountInfoFile));
    // The baseline for the first takeChanges.
    watcher->mounts_ = watcher->readMounts().entries;
    watcher->startDeviceMonitor();
    return Result<std::unique_ptr<LiveWatcher>>::success(std::move(watcher));
}

LiveWatcher::LiveWatcher(int mountInfoFd, std::string mountInfoFile)
    : mountInfoFd_(mountInfoFd), mountInfoFile_(std::move(mountInfoFile)) {}

// The monitor is released before the udev context it was made from.
LiveWatcher::~LiveWatcher() {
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
    // The daemon's socket decides the source: listening for "udev" events without a daemon would
    // succeed but stay silent.
    const bool daemonRuns = access(udevControlSocket, F_OK) == 0;
    monitor_ = udev_monitor_new_from_netlink(udev_, daemonRuns ? "udev" : "kernel");
    bool ready = monitor_ != nullptr;
    for (const char* subsystem : {"pci", "thunderbolt", "block"}) {
        // Filters must be in place before receiving is enabled; after one failure the remaining
        // steps are skipped.
        if (ready)
            ready = udev_monitor_filter_add_match_subsystem_devtype(monitor_, subsystem, nullptr) >= 0;
    }
    if (ready)
        ready = udev_monitor_enable_receiving(monitor_) >= 0;
    if (!ready) {
        const std::string reason = std::strerror(errno);
        if (monitor_)
            udev_monitor_unref(monitor_);
        // Null is what descriptors, takeDeviceEvents and the destructor test, so the released
        // monitor is not used again.
        monitor_ = nullptr;
        Diagnostics::log("Hot-plug is not seen: the device event monitor cannot start (" + reason +
                         "); only mounts are watched.");
        return;
    }
    if (!daemonRuns)
        Diagnostics::log("No udev daemon runs here: hot-plug is taken from the kernel's own device events, "
                         "and a new volume label is not seen until the next rescan.");
}

std::vector<MachineWatcher::Descriptor> LiveWatcher::descriptors() const {
    // The kernel marks the mount table with a priority event when it changes.
    std::vector<Descriptor> watched{{mountInfoFd_, Descriptor::Event::priority}};
    if (monitor_)
        watched.push_back({udev_monitor_get_fd(monitor_), Descriptor::Event::readable});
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

// Empties the monitor's queue, so that one wake-up covers a burst of events.
bool LiveWatcher::takeDeviceEvents(std::vector<Change>& renames) {
    if (!monitor_)
        return false;
    bool seen = false;
    while (udev_device* device = udev_monitor_receive_device(monitor_)) {
        seen = true;
        const char* action = udev_device_get_action(device);
        const char* subsystem = udev_device_get_subsystem(device);
        if (action && subsystem && std::strcmp(action, "change") == 0 &&
            std::strcmp(subsystem, "block") == 0) {
            // Built in the "8:1" form of the mount table, so it can be compared with majorMinor.
            const dev_t number = udev_device_get_devnum(device);
            const std::string majorMinor =
                std::to_string(major(number)) + ":" + std::to_string(minor(number));
            // Compares with the mounts of the last reading, because takeChanges calls this before
            // it replaces them. One event adds at most one rename, however many places the device
            // is mounted at.
            if (std::any_of(mounts_.begin(), mounts_.end(),
                            [&](const MountInfo::Entry& mount) { return mount.majorMinor == majorMinor; }))
                renames.push_back(Change::volumeRenamed);
        }
        udev_device_unref(device);
    }
    return seen;
}

std::vector<MachineWatcher::Change> LiveWatcher::takeChanges() {
    std::vector<Change> changes;
    std::vector<Change> renames;
    // One rebuild of the registry covers every device event read here.
    if (takeDeviceEvents(renames))
        changes.push_back(Change::registry);
    changes.insert(changes.end(), renames.begin(), renames.end());
    std::vector<MountInfo::Entry> mounts = readMounts().entries;
    for (Change change : mountChanges(mounts_, mounts))
        changes.push_back(change);
    // Stored after the comparison, so the next call reports only what changes from here on.
    mounts_ = std::move(mounts);
    return changes;
}

// Changes to existing mounts come first, in the old table's order, then new mounts in the new
// table's order. If before has IDs 20 and 21 and after has 21 and 22, unchanged 21 gives nothing,
// 20 an unmount and 22 a mount.
std::vector<MachineWatcher::Change> LiveWatcher::mountChanges(const std::vector<MountInfo::Entry>& before,
                                                              const std::vector<MountInfo::Entry>& after) {
    std::map<int, const MountInfo::Entry*> afterById;
    for (const MountInfo::Entry& mount : after)
        afterById.emplace(mount.mountId, &mount);
    std::set<int> beforeIds;
    std::vector<Change> changes;
    for (const MountInfo::Entry& old : before) {
        beforeIds.insert(old.mountId);
        const auto found = afterById.find(old.mountId);
        if (found == afterById.end()) {
            changes.push_back(Change::volumeUnmounted);
        } else if (!sameDevice(old, *found->second)) {
            // The ID is in both tables, so the last loop will not see it as new; the mount has to
            // be reported here.
            changes.push_back(Change::volumeUnmounted);
            changes.push_back(Change::volumeMounted);
        } else if (old.mountPoint != found->second->mountPoint) {
            changes.push_back(Change::volumeRenamed);
        }
    }
    for (const MountInfo::Entry& mount : after) {
        if (!beforeIds.count(mount.mountId))
            changes.push_back(Change::volumeMounted);
    }
    return changes;
}
