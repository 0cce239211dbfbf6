/*
 * Works out an erase, a partition format or an eject as an ordered list of steps and runs none of
 * them. DiskPlan::make() picks the steps and marks those of an erase with the state the disk is in
 * if that step fails; eraseFailure() turns this mark into the message for the user.
 * DiskStep::describe() writes a step in shell style. The order carries the meaning: unmount, take
 * the disk, wipe, format, mount, release.
 */
#include "DiskUtil/DiskPlan.h"

#include "DiskUtil/DiskSafety.h"

namespace {
// Serves describe() only; the command itself stays a list of words. An empty word gets quotes so
// that it remains visible, and a quote inside a word closes the text, adds an escaped quote and
// opens it again: it's becomes 'it'\''s'.
std::string quoted(const std::string& word) {
    if (!word.empty() && word.find_first_of(" \t\n'\"\\$`") == std::string::npos)
        return word;
    std::string text = "'";
    for (char c : word)
        text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return text + "'";
}

DiskStep run(std::vector<std::string> command, std::string input = {}) {
    DiskStep step;
    step.command = std::move(command);
    step.input = std::move(input);
    return step;
}

DiskStep at(DiskStep::Kind kind, std::string path) {
    DiskStep step;
    step.kind = kind;
    step.path = std::move(path);
    return step;
}
} // namespace

std::string DiskStep::describe() const {
    switch (kind) {
    case Kind::run: {
        std::string text;
        for (const auto& word : command)
            text += (text.empty() ? "" : " ") + quoted(word);
        if (!input.empty()) {
            std::string shown = input;
            // Puts the input on one line: the two lines that make() gives sfdisk are shown with a
            // semicolon after each.
            for (auto& c : shown)
                c = c == '\n' ? ';' : c;
            text += " <<< " + quoted(shown);
        }
        return text;
    }
    case Kind::lockDisk:
        return "flock --exclusive " + quoted(path);
    case Kind::unlockDisk:
        return "flock --unlock " + quoted(path);
    case Kind::claimExclusive:
        return "open " + quoted(path) + " exclusively (O_EXCL)";
    case Kind::waitForNode:
        return "wait for " + quoted(path);
    case Kind::makeMountFolder:
        return "mkdir -p " + quoted(path);
    case Kind::removeMountFolder:
        return "rmdir " + quoted(path);
    case Kind::powerOff:
        return "echo 1 > " + quoted(path);
    }
    // Reached only by a value outside the enumeration. The switch has no default, so a compiler
    // that warns about unhandled enumerators can point out a new kind.
    return {};
}

// The tools differ in their options for the label and for overwriting. The force option (-F or -f)
// matters because nobody is there to answer a question, and mkfs.xfs and mkfs.btrfs refuse a
// device that still shows a file system. For NTFS, -Q skips zeroing the whole volume.
std::vector<std::string> DiskPlan::mkfsCommand(const FileSystemChoice& fileSystem, const std::string& name,
                                               const std::string& node) {
    const std::string program = "mkfs." + fileSystem.toolType;
    if (fileSystem.toolType == "ext4")
        return {program, "-q", "-F", "-L", name, node};
    if (fileSystem.toolType == "vfat")
        return {program, "-n", name, node};
    if (fileSystem.toolType == "ntfs")
        return {program, "-Q", "-q", "-F", "-L", name, node};
    if (fileSystem.toolType == "btrfs" || fileSystem.toolType == "xfs")
        return {program, "-q", "-f", "-L", name, node};
    return {program, "-L", name, node};
}

// The stage says how far the erase had come when a step failed, so the user learns whether the old
// volumes can still be there. The untouched stage leaves the switch and gets the sentence at the
// end.
std::string DiskPlan::eraseFailure(DiskStep::Stage stage, const std::string& disk, const std::string& problem,
                                   const FileSystemChoice& fileSystem, const std::string& name) {
    switch (stage) {
    case DiskStep::Stage::untouched:
        break;
    case DiskStep::Stage::writingTable:
        return problem + " " + disk + " may have been partly wiped: its old volumes may be gone.";
    case DiskStep::Stage::wiped:
        return disk + " was wiped but could not be formatted; it now holds no volume. " + problem;
    case DiskStep::Stage::formatted:
        return disk + " was erased and now holds the " + fileSystem.name + " volume \"" + name +
               "\", but the erase did not finish: " + problem;
    }
    return problem + " The disk was not erased.";
}

DiskPlan DiskPlan::make(const DiskToolRequest& request, const FileSystemChoice* fileSystem,
                        const BlockDisk& disk, const std::vector<MountEntry>& mounts,
                        const Context& context) {
    // fileSystem may be null only for an eject, which returns before it is used.
    DiskPlan plan;
    // From the first unmount to the new volume's mount, no other erase or partitioning tool comes between.
    if (request.form != DiskToolRequest::Form::eject)
        plan.steps.push_back(at(DiskStep::Kind::lockDisk, disk.node));
    // A mount folder is removed only when it lies directly under the volumes root: with the root
    // "/Volumes" that is true of "/Volumes/Media", but not of "/Volumes/a/b" or "/mnt/x".
    for (const auto& mount : DiskSafety::mountsOf(disk, mounts)) {
        plan.steps.push_back(run({"umount", mount.mountPoint}));
        // Mount folders under the volumes root are ours; an empty one left behind would pass for a volume.
        if (mount.mountPoint.rfind(context.volumesRoot + "/", 0) == 0 &&
            mount.mountPoint.find('/', context.volumesRoot.size() + 1) == std::string::npos)
            plan.steps.push_back(at(DiskStep::Kind::removeMountFolder, mount.mountPoint));
    }
    // An eject takes no lock and no exclusive claim. Without a power-off file it only unmounts,
    // and the plan is empty if nothing was mounted.
    if (request.form == DiskToolRequest::Form::eject) {
        if (disk.powerOffFile)
            plan.steps.push_back(at(DiskStep::Kind::powerOff, *disk.powerOffFile));
        return plan;
    }
    // Linux refuses an exclusive open while the disk or a partition of it is mounted, so this
    // comes after the unmounts. It also comes before the first step that writes, so a disk still
    // in use fails while its data is intact.
    plan.steps.push_back(at(DiskStep::Kind::claimExclusive, disk.node));
    const auto inStage = [&plan](DiskStep::Stage stage, DiskStep step) {
        step.stage = stage;
        plan.steps.push_back(std::move(step));
    };
    using Stage = DiskStep::Stage;
    if (request.form == DiskToolRequest::Form::eraseDisk) {
        plan.partition = disk.partitionNode(1);
        // The input asks for a GPT label and one partition; with no size given, sfdisk lets it
        // fill the disk. --lock=no is needed because the plan already holds the lock, and a second
        // one from the tool would collide with it.
        inStage(Stage::writingTable, run({"sfdisk", "--quiet", "--lock=no", "--wipe", "always",
                                          "--wipe-partitions", "always", disk.node},
                                         "label: gpt\ntype=" + fileSystem->partitionType + "\n"));
        // The kernel has to learn the new table before the partition's node can appear, hence the
        // wait that follows.
        inStage(Stage::wiped, run({"partx", "-u", disk.node}));
        inStage(Stage::wiped, at(DiskStep::Kind::waitForNode, plan.partition));
        // The new partition starts where the old one did: sfdisk looks for the old volume's signature
        // through the whole disk, whose cache need not hold what was written through the partition, so
        // the partition is wiped through itself. A failed mkfs then leaves no half-old volume to mount.
        inStage(Stage::wiped, run({"wipefs", "--all", "--quiet", "--lock=no", plan.partition}));
    } else {
        plan.partition = request.device;
        // No table is written here, but the stage fits: a wipe that breaks off may have removed
        // part of the old signatures.
        inStage(Stage::writingTable, run({"wipefs", "--all", "--quiet", "--lock=no", plan.partition}));
    }
    inStage(Stage::wiped, run(mkfsCommand(*fileSystem, request.name, plan.partition)));
    // Remembers where the steps after mkfs begin. An eraseDisk plan with nothing mounted has seven
    // steps by now (lock, claim, sfdisk, partx, wait, wipefs, mkfs), so this is 7.
    const std::size_t formattedFrom = plan.steps.size();
    // Directly under the volumes root, which is what lets a later plan recognise the folder and
    // remove it.
    plan.mountPoint = context.volumesRoot + "/" + request.name;
    plan.steps.push_back(at(DiskStep::Kind::makeMountFolder, plan.mountPoint));
    std::vector<std::string> mount{"mount", "-t", context.mountType};
    // Such a file system stores no owners, so the mount has to name one, for example
    // uid=1000,gid=1000. Both numbers must be known, otherwise the option is left out.
    if (fileSystem->ownerlessMount && context.ownerUid && context.ownerGid)
        mount.insert(mount.end(), {"-o", "uid=" + std::to_string(*context.ownerUid) +
                                             ",gid=" + std::to_string(*context.ownerGid)});
    mount.insert(mount.end(), {plan.partition, plan.mountPoint});
    plan.steps.push_back(run(std::move(mount)));
    // A file system with owners of its own starts out with root's top folder; hand it to the caller.
    if (!fileSystem->ownerlessMount && context.ownerUid && context.ownerGid && *context.ownerUid != 0)
        plan.steps.push_back(
            run({"chown", std::to_string(*context.ownerUid) + ":" + std::to_string(*context.ownerGid),
                 plan.mountPoint}));
    // udev leaves a locked disk's events until the lock is gone.
    plan.steps.push_back(at(DiskStep::Kind::unlockDisk, disk.node));
    // Waits up to 30 seconds for udev to finish its events. It has to follow the unlock, since the
    // events held back by the lock could not finish before it.
    if (context.udevRunning)
        plan.steps.push_back(run({"udevadm", "settle", "--timeout=30"}));
    // From here on the new volume exists, so a failed mount or chown must be reported as an erase
    // that did not finish and not as a disk without a volume.
    for (std::size_t i = formattedFrom; i < plan.steps.size(); ++i)
        plan.steps[i].stage = Stage::formatted;
    return plan;
}
