/*
 * Carries out three diskutil commands on a world folder: creating an APFS volume, erasing a disk
 * as HFS+ and ejecting a disk. parseCommand() turns the arguments into a Command, and run()
 * applies it to the registry and machine description it loads from the world. run() first sorts
 * the mounts into those the command affects and those it keeps, and refuses when an affected one
 * is the startup volume or in use. An eject then moves folders offline, while an erase prepares
 * and checks both descriptions in memory before it deletes files, mounts the new volume and saves.
 */
#include "WorldDiskUtility.h"

#include "DiskLayout.h"
#include "MachineDescription.h"
#include "RegistryEditing.h"
#include "RegistrySnapshot.h"

#include "System/Path.h"
#include "System/TextEncoding.h"

#include <algorithm>
#include <filesystem>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A missing key and a value of another type both give no flag, so comparing the result with true
// fails for them as it does for false.
std::optional<bool> flagOf(const IORegistryEntry& entry, const char* key) {
    const auto found = entry.properties.find(key);
    if (found == entry.properties.end())
        return std::nullopt;
    const bool* value = std::get_if<bool>(&found->second.value);
    return value ? std::optional<bool>(*value) : std::nullopt;
}

// A missing size or one that is not an integer gives 0, which run() refuses as too small for a
// volume.
std::int64_t sizeOf(const IORegistryEntry& entry) {
    const auto found = entry.properties.find("Size");
    if (found == entry.properties.end())
        return 0;
    const std::int64_t* value = std::get_if<std::int64_t>(&found->second.value);
    return value ? *value : 0;
}

std::string bsdNameOf(const IORegistryEntry& entry) {
    const auto found = entry.properties.find("BSD Name");
    return found != entry.properties.end() && found->second.text() ? *found->second.text() : std::string();
}

// The nearest medium at or above the entry that is a whole disk.
IORegistryEntry* wholeDiskOf(IORegistryEntry* medium) {
    // The walk starts at the medium itself, so a whole disk is its own answer. The const_cast
    // relies on the caller passing an entry of a tree it may change.
    for (IORegistryEntry* at = medium; at; at = const_cast<IORegistryEntry*>(at->parent())) {
        if (flagOf(*at, "Whole") == true)
            return at;
    }
    return nullptr;
}

// Empties the folder but keeps it, so it can serve again as a mount folder. A missing folder
// counts as empty. remove_all() deletes a symbolic link among the items and leaves the link's
// target alone.
Failure removeContents(const fs::path& folder) {
    std::error_code error;
    if (!fs::exists(fs::symlink_status(folder, error)))
        return std::nullopt;
    for (const auto& item : fs::directory_iterator(folder, error)) {
        fs::remove_all(item.path(), error);
        if (error)
            return "cannot erase " + item.path().string() + ": " + error.message();
    }
    // When the folder cannot be listed, the loop runs zero times and the error is still set here.
    if (error)
        return "cannot erase " + folder.string() + ": " + error.message();
    return std::nullopt;
}

// Replaces the children of the entry at the path with nothing, in a copy of the tree.
std::unique_ptr<IORegistryTree> withoutChildren(const IORegistryTree& tree, const std::string& path) {
    auto copy = std::make_unique<IORegistryTree>();
    copy->superclassOf = tree.superclassOf;
    copy->root = RegistryEditing::copyWithout(*tree.root, nullptr);
    // Each pass replaces the root with a copy that lacks one child, which ends the life of the
    // entries found before, so the entry is looked up again by its path. With two partitions there
    // are two such passes, and the third finds no children and returns.
    for (;;) {
        const IORegistryEntry* entry = RegistrySnapshot::find(*copy, path);
        if (!entry || entry->children().empty())
            return copy;
        copy->root = RegistryEditing::copyWithout(*copy->root, entry->children().front().get());
    }
}
} // namespace

Result<WorldDiskUtility::Command> WorldDiskUtility::parseCommand(const std::vector<std::string>& arguments) {
    using R = Result<Command>;
    if (arguments.size() == 4 && arguments[0] == "apfs" && arguments[1] == "create")
        return R::success({Command::Kind::apfsCreate, arguments[2], arguments[3]});
    if (arguments.size() == 4 && arguments[0] == "eraseDisk") {
        if (arguments[1] != "JHFS+")
            return R::failure("eraseDisk knows the format JHFS+ only, not " +
                              TextEncoding::quotedForDisplay(arguments[1]));
        // The name comes before the device in this command, the reverse of apfs create: "eraseDisk
        // JHFS+ Backup /dev/disk2" gives the device /dev/disk2 and the name Backup.
        return R::success({Command::Kind::eraseHFS, arguments[3], arguments[2]});
    }
    if (arguments.size() == 2 && arguments[0] == "eject")
        return R::success({Command::Kind::eject, arguments[1], {}});
    return R::failure("diskutil takes apfs create DEV NAME, eraseDisk JHFS+ NAME DEV or eject DEV");
}

// Looks through /proc for another process whose working directory or open file lies in the folder.
// This process is skipped, so its own descriptors do not make a disk busy. Processes may end
// during the walk and some do not let their links be read; such errors are ignored and the search
// goes on.
bool WorldDiskUtility::isInUse(const fs::path& folder) {
    const Path held(folder.string());
    const auto within = [&](const fs::path& target) { return Path(target.string()).hasAncestor(held); };
    const std::string self = std::to_string(getpid());
    std::error_code error;
    for (const auto& process : fs::directory_iterator("/proc", error)) {
        const std::string pid = process.path().filename().string();
        if (pid.empty() || !std::all_of(pid.begin(), pid.end(), ::isdigit) || pid == self)
            continue;
        std::error_code ignored;
        if (within(fs::read_symlink(process.path() / "cwd", ignored)))
            return true;
        for (const auto& fd : fs::directory_iterator(process.path() / "fd", ignored)) {
            if (within(fs::read_symlink(fd.path(), ignored)))
                return true;
        }
    }
    return false;
}

Result<std::string> WorldDiskUtility::run(const World& world, const Command& command) {
    using R = Result<std::string>;
    auto tree = world.loadRegistry();
    if (!tree)
        return R::failure(tree.error());
    auto machine = world.loadMachine();
    if (!machine)
        return R::failure(machine.error());
    if (command.device.rfind("/dev/", 0) != 0)
        return R::failure("the device " + TextEncoding::quotedForDisplay(command.device) +
                          " is not a device node (/dev/diskN)");
    // The medium and the whole disk found from it point into the loaded tree, so they are valid
    // only while its entries live.
    IORegistryEntry* medium = RegistryEditing::mediumOf(*tree.value()->root, command.device);
    if (!medium)
        return R::failure("the world " + world.root().string() + " has no device " + command.device);
    IORegistryEntry* whole = wholeDiskOf(medium);
    if (!whole)
        return R::failure("the device " + command.device + " belongs to no whole disk");
    if (command.kind != Command::Kind::eject) {
        if (auto error = MachineDescription::checkFolderName(command.name))
            return R::failure("the volume name is refused: " + *error);
    }
    if (command.kind == Command::Kind::eraseHFS && medium != whole)
        return R::failure("eraseDisk needs a whole disk; " + command.device + " is a partition of /dev/" +
                          bsdNameOf(*whole));

    // The volumes affected: the partition's for an APFS create on a partition, else the whole disk's.
    IORegistryEntry* target = command.kind == Command::Kind::apfsCreate ? medium : whole;
    const std::vector<std::string> nodes = RegistryEditing::deviceNodes(*target);
    std::vector<MountEntry> affected;
    std::vector<MountEntry> kept;
    // When disk2 is erased, a mount of /dev/disk2s1 goes to affected and one of /dev/disk3s1 to
    // kept. The kept list later becomes the new mount list.
    for (const MountEntry& mount : machine->mounts)
        (std::find(nodes.begin(), nodes.end(), mount.device) != nodes.end() ? affected : kept)
            .push_back(mount);
    for (const MountEntry& mount : affected) {
        if (mount.isStartup())
            return R::failure("the startup disk cannot be erased or ejected");
        auto folder = world.mountFolder(mount);
        if (!folder)
            return R::failure(folder.error());
        if (isInUse(folder.value()))
            return R::failure("the disk " + command.device + " is busy: a file on " +
                              folder.value().string() + " is open");
    }

    if (command.kind == Command::Kind::eject) {
        // All affected volumes are checked before the first write, so one that cannot be moved
        // stops the eject with the world unchanged. The registry is not saved in this branch: the
        // disk stays listed there.
        for (const MountEntry& mount : affected) {
            if (auto error = world.checkMovable(mount))
                return R::failure(*error);
        }
        machine->mounts = kept;
        if (auto error = world.saveMachine(machine.value()))
            return R::failure(*error);
        for (const MountEntry& mount : affected) {
            if (auto error = world.takeOffline(mount))
                return R::failure(*error);
        }
        return R::success("Disk " + command.device + " ejected\n");
    }

    // The device and block count are filled in once the data partition is known; the directory is
    // enough to resolve the folder now.
    MountEntry newMount{"", "Volumes/" + command.name, 0};
    // Only the kept mounts can clash. An affected volume gives up its name, so a disk with the
    // volume Backup can be erased to Backup again.
    for (const MountEntry& mount : kept) {
        if (mount.directory == newMount.directory)
            return R::failure("a volume named " + TextEncoding::quotedForDisplay(command.name) +
                              " is mounted already (" + mount.device + ")");
    }
    auto newFolder = world.mountFolder(newMount);
    if (!newFolder)
        return R::failure(newFolder.error());
    std::error_code error;
    // Without following links, even a dangling link counts as something in the way.
    const bool folderTaken = fs::exists(fs::symlink_status(newFolder.value(), error));
    const bool reusesFolder = std::any_of(affected.begin(), affected.end(), [&](const MountEntry& mount) {
        return mount.directory == newMount.directory;
    });
    if (folderTaken && !reusesFolder)
        return R::failure("cannot mount at " + newFolder.value().string() + ": something is there already");
    for (const MountEntry& mount : affected) {
        // A folder that the new volume takes over is emptied and stays, so it may be a mount
        // point. The others are removed later, which a mount point would prevent.
        if (mount.directory != newMount.directory) {
            if (auto movable = world.checkMovable(mount))
                return R::failure(*movable);
        }
    }

    const std::string content =
        command.kind == Command::Kind::eraseHFS ? DiskLayout::hfsContent : DiskLayout::apfsContent;
    std::string dataNode;
    std::int64_t dataBytes = 0;
    std::unique_ptr<IORegistryTree> changed;
    if (target == whole) {
        // Pointers into the loaded tree do not lead into the copy, so the disk is found there by
        // its path.
        const std::string wholePath = RegistrySnapshot::pathOf(*whole);
        changed = withoutChildren(*tree.value(), wholePath);
        IORegistryEntry& disk = *RegistrySnapshot::find(*changed, wholePath);
        DiskLayout::addClasses(*changed);
        IORegistryEntry& data = DiskLayout::partition(disk, command.name, content);
        dataNode = bsdNameOf(data);
        dataBytes = sizeOf(data);
    } else {
        // A partition keeps its place: only its content and name change.
        changed = std::make_unique<IORegistryTree>();
        changed->superclassOf = tree.value()->superclassOf;
        // Moving the root hands over the entries without copying them, so medium still points to
        // the right one and the edits below land in the changed tree.
        changed->root = std::move(tree.value()->root);
        medium->name = command.name;
        medium->properties["Open"] = {true};
        medium->properties["Content"] = {content};
        dataNode = bsdNameOf(*medium);
        dataBytes = sizeOf(*medium);
    }
    // Anything below 512 bytes would come out as 0 blocks in the division below: 511 / 512 is 0,
    // while 1048576 / 512 is 2048.
    if (dataBytes < 512)
        return R::failure("the device " + command.device + " is too small to hold a volume");
    newMount.device = "/dev/" + dataNode;
    newMount.blocks = dataBytes / 512;
    kept.push_back(newMount);
    machine->mounts = kept;
    // Both descriptions are checked while the files are still untouched; the deletions begin right
    // after.
    if (auto failure = RegistrySnapshot::check(*changed))
        return R::failure(*failure);
    if (auto failure = MachineDescription::check(machine.value()))
        return R::failure(*failure);

    // If a disk with volumes A and B is erased to A, folder A is emptied and kept, and folder B is
    // emptied and removed. The folders resolved without error in the busy check above.
    for (const MountEntry& mount : affected) {
        auto folder = world.mountFolder(mount);
        if (auto failure = removeContents(folder.value()))
            return R::failure(*failure);
        if (mount.directory != newMount.directory) {
            fs::remove(folder.value(), error);
            if (error)
                return R::failure("cannot remove " + folder.value().string() + ": " + error.message());
        }
    }
    // Whatever the disk's nodes held while offline is gone with the erase, the new volume's node
    // included: a blank disk may get a node that an earlier disk left data under.
    std::vector<std::string> erasedNodes = nodes;
    erasedNodes.push_back(newMount.device);
    // The new node may be in the list twice, as when a partition keeps its node; the second round
    // finds nothing and moves on.
    for (const std::string& node : erasedNodes) {
        auto offline = world.offlineFolder(node);
        if (!offline || !fs::exists(fs::symlink_status(offline.value(), error)))
            continue;
        if (fs::remove_all(offline.value(), error); error)
            return R::failure("cannot erase " + offline.value().string() + ": " + error.message());
    }
    // This must follow the removal of the offline folders: bringOnline() would otherwise move the
    // old contents of the node back into the new volume.
    if (auto failure = world.bringOnline(newMount))
        return R::failure(*failure);
    // bringOnline() takes a folder that is already there as it is, so the new volume is emptied
    // once more before it is recorded.
    if (auto failure = removeContents(newFolder.value()))
        return R::failure(*failure);
    if (auto failure = world.saveMachine(machine.value()))
        return R::failure(*failure);
    if (auto failure = world.saveRegistry(*changed))
        return R::failure(*failure);
    return R::success("Started erase on " + command.device + "\nFinished erase on " + command.device + "\n" +
                      "Volume " + command.name + " mounted at " + newFolder.value().string() + "\n");
}
