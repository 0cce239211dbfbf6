/*
 * Turns the running machine into a world folder. capture() opens and locks the world, reads the
 * live registry and mounts, creates the folders they call for, and saves the registry and then the
 * machine description. mountTable() does the selection and naming of volumes; its block figures
 * come through a callback, so it works on any list of mounts without touching the live file
 * systems itself.
 */
#include "LiveCapture.h"

#include "LiveRegistry.h"
#include "MachineSettingsFactory.h"
#include "RegistryEditing.h"
#include "World.h"

#include <algorithm>
#include <functional>
#include <set>

#include <sys/statvfs.h>

namespace fs = std::filesystem;

namespace {
LiveCapture::Blocks liveBlocks(const MountInfo::Entry& mount) {
    struct statvfs status {};
    // A capacity of 0 tells mountTable() to fall back on the medium's size.
    if (statvfs(mount.mountPoint.c_str(), &status) != 0)
        return {};
    const auto toBlocks = [&](fsblkcnt_t count) {
        return static_cast<std::int64_t>(count * status.f_frsize / 512);
    };
    // Unavailable is everything an ordinary user cannot get, reserved space included. The counts
    // are unsigned, so the min() keeps an available figure above the total from wrapping round to
    // a huge number.
    return {toBlocks(status.f_blocks),
            toBlocks(status.f_blocks - std::min(status.f_bavail, status.f_blocks))};
}

std::int64_t mediumBlocks(const IORegistryEntry& medium) {
    const auto size = medium.properties.find("Size");
    // A missing or non-numeric size ends up as 0 blocks, and mountTable() then drops the volume.
    const auto bytes = size == medium.properties.end() ? std::nullopt : size->second.number();
    return bytes.value_or(0) / 512;
}

std::string volumeName(const MountInfo::Entry& mount, std::set<std::string>& taken) {
    std::string base = fs::path(mount.mountPoint).filename().string();
    // A returned failure means the mount point's last component is no usable folder name.
    if (MachineDescription::checkFolderName(base))
        base = fs::path(mount.source).filename().string();
    std::string name = base;
    // Each try starts from the base name, so three volumes called "Data" become "Data", "Data 2"
    // and "Data 3".
    for (int number = 2; !taken.insert(name).second; ++number)
        name = base + " " + std::to_string(number);
    return name;
}
} // namespace

std::vector<MountEntry>
LiveCapture::mountTable(const IORegistryTree& tree, const std::vector<MountInfo::Entry>& mounts,
                        const std::function<Blocks(const MountInfo::Entry&)>& blocksOf) {
    std::vector<MountEntry> table;
    std::set<std::string> devices;
    std::set<std::string> names;
    // The startup volume first, so that a volume elsewhere cannot take its device; of several mounts on
    // "/" the last one is on top.
    std::vector<const MountInfo::Entry*> ordered;
    for (const auto& mount : mounts) {
        // Inserting at the front reverses the root mounts, which puts the last one first; other
        // mounts keep their order.
        if (mount.mountPoint == "/")
            ordered.insert(ordered.begin(), &mount);
        else
            ordered.push_back(&mount);
    }
    for (const auto* mount : ordered) {
        // Sources that are not device nodes are passed over, and so are further mounts of a device
        // already in the table.
        if (mount->source.rfind("/dev/", 0) != 0 || devices.count(mount->source))
            continue;
        const auto* medium = RegistryEditing::mediumOf(*tree.root, mount->source);
        if (!medium)
            continue;
        Blocks blocks = blocksOf(*mount);
        if (blocks.capacity <= 0)
            blocks = {mediumBlocks(*medium), 0};
        if (blocks.capacity <= 0)
            continue;
        // Once a volume is in the table, another mount on "/" no longer counts as startup and gets
        // a folder under Volumes.
        const bool startup = mount->mountPoint == "/" && devices.empty();
        // Recorded only after the checks above, so a mount that was skipped does not block a later
        // one of the same device.
        devices.insert(mount->source);
        const std::string directory = startup ? "/" : "Volumes/" + volumeName(*mount, names);
        // Keeps the used figure between 0 and the capacity, whatever the callback returned.
        table.push_back({mount->source, directory, blocks.capacity,
                         std::clamp<std::int64_t>(blocks.unavailable, 0, blocks.capacity)});
    }
    return table;
}

Failure LiveCapture::capture(const fs::path& folder) {
    std::error_code error;
    auto world = World::openToWrite(folder, "capture");
    if (!world)
        return world.error();
    // Held until this function returns, so it covers every write below.
    auto lock = WorldLock::acquire(world.value());
    if (!lock)
        return lock.error();

    const MachineSettings settings = MachineSettingsFactory::forLiveMachine();
    const auto tree = LiveRegistry::read(settings.machineModel);
    MachineDescription machine;
    // The login becomes a folder under Users, so one that cannot name a folder is replaced by
    // "user".
    machine.loginName = MachineDescription::checkFolderName(settings.loginName) ? "user" : settings.loginName;
    machine.machineModel = settings.machineModel;
    machine.deviceNodePrefix = "/dev/";
    machine.mounts = mountTable(*tree, LiveMounts::read(), liveBlocks);

    for (const MountEntry& mount : machine.mounts) {
        auto target = world->mountFolder(mount);
        if (!target)
            return target.error();
        fs::create_directories(target.value(), error);
        if (error)
            return "cannot create " + target.value().string() + ": " + error.message();
    }
    auto documents = world->inside(fs::path("Users") / machine.loginName / "Documents");
    if (!documents)
        return documents.error();
    fs::create_directories(documents.value(), error);
    if (error)
        return "cannot create " + documents.value().string() + ": " + error.message();
    if (auto failure = world->saveRegistry(*tree))
        return failure;
    // Saved last: when an earlier step fails, no new machine description is written, though
    // folders already created stay.
    return world->saveMachine(machine);
}
