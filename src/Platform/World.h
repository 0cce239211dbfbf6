#pragma once

#include "MachineDescription.h"
#include "Result.h"

#include "System/IORegistry.h"

#include <filesystem>
#include <memory>

// A folder that stands for one whole computer: registry.json, machine.json, Volumes/NAME for every
// mounted volume, Users/LOGIN for the home folders (the startup volume) and Disks/NODE holding the
// contents of volumes that are not mounted. Every path handed out lies inside the folder.
class World {
public:
    // An existing folder; the files in it are read on demand.
    static Result<World> open(const std::filesystem::path& folder);
    // A folder to write a whole world into: created when missing, refused when it holds files but no
    // machine.json (what is there is not a world). purpose names the writer in the refusal.
    static Result<World> openToWrite(const std::filesystem::path& folder, const std::string& purpose);

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path registryFile() const { return root_ / "registry.json"; }
    std::filesystem::path machineFile() const { return root_ / "machine.json"; }
    std::filesystem::path volumesFolder() const { return root_ / "Volumes"; }
    std::filesystem::path usersFolder() const { return root_ / "Users"; }

    // The path for a path relative to the world, refused when it is absolute, climbs with "..", or
    // leads out of the world through a symbolic link.
    Result<std::filesystem::path> inside(const std::filesystem::path& relative) const;
    // Where a mounted volume's contents are: Users for the startup volume, else Volumes/NAME.
    Result<std::filesystem::path> mountFolder(const MountEntry& mount) const;
    // Where a volume that is not mounted keeps its contents: Disks/NODE (NODE without "/dev/").
    Result<std::filesystem::path> offlineFolder(const std::string& device) const;

    // Unmounting keeps the contents: Volumes/NAME moves to Disks/NODE (or Disks/NODE-N when that is
    // taken). Refused for the startup volume and for a folder that is itself a mount point.
    Failure takeOffline(const MountEntry& mount) const;
    // Mounting: Disks/NODE moves back to the mount folder, or an empty folder is made; a folder that is
    // there already is used as it is.
    Failure bringOnline(const MountEntry& mount) const;
    // Whether a mounted volume's folder can be moved (not the startup volume, not a mount point).
    Failure checkMovable(const MountEntry& mount) const;

    Result<std::unique_ptr<IORegistryTree>> loadRegistry() const;
    Result<MachineDescription> loadMachine() const;
    Failure saveRegistry(const IORegistryTree& tree) const;
    Failure saveMachine(const MachineDescription& machine) const;

    static bool isMountPoint(const std::filesystem::path& folder);

private:
    explicit World(std::filesystem::path root) : root_(std::move(root)) {}

    std::filesystem::path root_; // canonical
};

// Holds an exclusive lock on a world while it is changed, so two changes never interleave.
class WorldLock {
public:
    static Result<std::unique_ptr<WorldLock>> acquire(const World& world);
    ~WorldLock();
    WorldLock(const WorldLock&) = delete;
    WorldLock& operator=(const WorldLock&) = delete;

private:
    explicit WorldLock(int fd) : fd_(fd) {}
    int fd_;
};
