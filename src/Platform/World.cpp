/*
 * Opens a folder as a world, resolves paths within it, loads and saves its registry and machine
 * descriptions, and moves volume folders between their mounted and offline places. Paths made from
 * a mount, a device or a caller's text go through inside(), which tests them against the canonical
 * root that open() sets. The two moves change folders but not machine.json, so the mount list has
 * to be updated by the caller. A WorldLock keeps its lock for as long as the object lives.
 */
#include "World.h"

#include "RegistrySnapshot.h"
#include "System/Path.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

Result<World> World::open(const fs::path& folder) {
    std::error_code error;
    // inside() compares resolved paths with this root, so it must be canonical itself: with a
    // symbolic link left in it, paths below it would resolve to another prefix and be refused.
    const fs::path root = fs::canonical(folder, error);
    if (error || !fs::is_directory(root, error))
        return Result<World>::failure("the world " + folder.string() + " is not an existing folder");
    return Result<World>::success(World(root));
}

Result<World> World::openToWrite(const fs::path& folder, const std::string& purpose) {
    std::error_code error;
    if (!fs::exists(folder, error))
        fs::create_directories(folder, error);
    if (error)
        return Result<World>::failure("cannot create " + folder.string() + ": " + error.message());
    auto world = open(folder);
    if (!world)
        return world;
    // An empty folder passes, and so does one with machine.json, which lets an existing world be
    // written again.
    if (!fs::is_empty(world->root(), error) && !fs::exists(world->machineFile(), error))
        return Result<World>::failure("the folder " + world->root().string() +
                                      " holds files and is not a world; refusing to " + purpose + " there");
    return world;
}

// Two tests work together. "Volumes/../x" fails the first, even though it would stay inside; a
// link Volumes/A that points to /etc fails the second, once it has been resolved. The weak form of
// canonical accepts parts that do not exist yet, as needed for folders about to be created.
Result<fs::path> World::inside(const fs::path& relative) const {
    using R = Result<fs::path>;
    if (relative.is_absolute())
        return R::failure("the path " + relative.string() + " is absolute; only paths inside the world " +
                          root_.string() + " are allowed");
    for (const auto& component : relative) {
        if (component == "..")
            return R::failure("the path " + relative.string() + " climbs out with \"..\"; refused");
    }
    std::error_code error;
    const fs::path resolved = fs::weakly_canonical(root_ / relative, error);
    if (error)
        return R::failure("cannot resolve " + (root_ / relative).string() + ": " + error.message());
    if (!Path(resolved.string()).hasAncestor(Path(root_.string())))
        return R::failure("the path " + (root_ / relative).string() + " leads out of the world (to " +
                          resolved.string() + "); refused");
    // The unresolved path is handed back, so a link inside the world stays visible to callers that
    // look with symlink_status().
    return R::success(root_ / relative.lexically_normal());
}

Result<fs::path> World::mountFolder(const MountEntry& mount) const {
    return inside(mount.isStartup() ? fs::path("Users") : fs::path(mount.directory));
}

Result<fs::path> World::offlineFolder(const std::string& device) const {
    const std::string prefix = "/dev/";
    const std::string node = device.rfind(prefix, 0) == 0 ? device.substr(prefix.size()) : device;
    if (auto error = MachineDescription::checkFolderName(node))
        return Result<fs::path>::failure("device " + device + ": " + *error);
    return inside(fs::path("Disks") / node);
}

// A folder whose device number differs from its parent's is the root of another file system. If
// either cannot be examined, for example because the folder is missing, the answer is false.
bool World::isMountPoint(const fs::path& folder) {
    struct stat self {};
    struct stat parent {};
    if (lstat(folder.c_str(), &self) != 0 || lstat(folder.parent_path().c_str(), &parent) != 0)
        return false;
    return self.st_dev != parent.st_dev;
}

Failure World::checkMovable(const MountEntry& mount) const {
    if (mount.isStartup())
        return "the startup volume " + mount.device + " cannot be unmounted";
    auto folder = mountFolder(mount);
    if (!folder)
        return folder.error();
    // rename() cannot move a mount point, so this is found out before anything has changed.
    if (isMountPoint(folder.value()))
        return "the volume folder " + folder.value().string() +
               " is a mounted file system of its own; unmount it first";
    return std::nullopt;
}

Failure World::takeOffline(const MountEntry& mount) const {
    if (auto error = checkMovable(mount))
        return error;
    auto folder = mountFolder(mount);
    auto offline = offlineFolder(mount.device);
    if (!offline)
        return offline.error();
    std::error_code error;
    if (!fs::exists(folder.value(), error))
        return std::nullopt;
    fs::create_directories(offline.value().parent_path(), error);
    fs::path target = offline.value();
    // With Disks/disk2s1 taken, disk2s1-1 is tried, then disk2s1-2, so contents kept earlier are
    // not replaced. A dangling link does not count as existing, hence the second test.
    for (int n = 1; fs::exists(target, error) || fs::is_symlink(target, error); ++n)
        target = offline.value().string() + "-" + std::to_string(n);
    fs::rename(folder.value(), target, error);
    if (error)
        return "cannot move " + folder.value().string() + " to " + target.string() + ": " + error.message();
    return std::nullopt;
}

Failure World::bringOnline(const MountEntry& mount) const {
    auto folder = mountFolder(mount);
    if (!folder)
        return folder.error();
    std::error_code error;
    // Links are not followed here, so a link in the folder's place is not taken for the volume and
    // the next test refuses it.
    if (fs::is_directory(fs::symlink_status(folder.value(), error)))
        return std::nullopt;
    if (fs::exists(fs::symlink_status(folder.value(), error)))
        return "cannot mount " + mount.device + ": " + folder.value().string() + " is not a folder";
    // create_directories() would follow a Volumes link out of the world, so this has to come
    // first.
    if (auto volumes = inside("Volumes"); !volumes)
        return volumes.error();
    fs::create_directories(volumesFolder(), error);
    auto offline = offlineFolder(mount.device);
    if (!offline)
        return offline.error();
    if (fs::is_directory(fs::symlink_status(offline.value(), error)))
        fs::rename(offline.value(), folder.value(), error);
    else
        fs::create_directory(folder.value(), error);
    if (error)
        return "cannot mount " + mount.device + " at " + folder.value().string() + ": " + error.message();
    return std::nullopt;
}

Result<std::unique_ptr<IORegistryTree>> World::loadRegistry() const {
    // Called for its refusal alone: registry.json may be a link that leads out of the world. The
    // other load and save methods begin the same way.
    if (auto file = inside("registry.json"); !file)
        return Result<std::unique_ptr<IORegistryTree>>::failure(file.error());
    return RegistrySnapshot::load(registryFile());
}

Result<MachineDescription> World::loadMachine() const {
    if (auto file = inside("machine.json"); !file)
        return Result<MachineDescription>::failure(file.error());
    return MachineDescription::load(machineFile());
}

Failure World::saveRegistry(const IORegistryTree& tree) const {
    if (auto file = inside("registry.json"); !file)
        return file.error();
    return RegistrySnapshot::save(tree, registryFile());
}

Failure World::saveMachine(const MachineDescription& machine) const {
    if (auto file = inside("machine.json"); !file)
        return file.error();
    return MachineDescription::save(machine, machineFile());
}

Result<std::unique_ptr<WorldLock>> WorldLock::acquire(const World& world) {
    using R = Result<std::unique_ptr<WorldLock>>;
    const fs::path file = world.root() / ".lock";
    // O_NOFOLLOW turns a link named .lock into an error. O_CLOEXEC keeps the descriptor out of
    // programs started from here, which would otherwise hold the lock beyond the destructor.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return R::failure("cannot open " + file.string() + ": " + std::strerror(errno));
    // flock() waits for another holder to let go; a signal can interrupt the wait, which is then
    // resumed.
    while (flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            const std::string error = "cannot lock " + file.string() + ": " + std::strerror(errno);
            close(fd);
            return R::failure(error);
        }
    }
    return R::success(std::unique_ptr<WorldLock>(new WorldLock(fd)));
}

WorldLock::~WorldLock() {
    // Closing the descriptor releases the lock; the .lock file itself stays for the next holder.
    close(fd_);
}
