/*
 * Checks and carries out an erase, a create or an eject on a real disk. prepare() validates the
 * request against the current devices and mounts and builds a plan without running any of it. The
 * result goes either to describe(), which prints what would happen, or to runDirect(), which
 * performs the steps in order and stops at the first problem. Both rely on a Prepared that
 * prepare() returned as a success. The helpers above them mostly return an optional message, where
 * none means the step went well.
 */
#include "LiveDiskTool.h"

#include "BlockDeviceReader.h"
#include "DiskLock.h"
#include "LiveFileSystems.h"
#include "MachineSettingsFactory.h"

#include "DiskUtil/DiskSafety.h"
#include "DiskUtil/DiskUtil.h"
#include "System/PosixCommandRunner.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
using Form = DiskToolRequest::Form;

// Skips leading blank space and stops at the next newline, so "\n bad disk\nmore" gives "bad
// disk". Text with no newline is taken to its end, and blank text gives an empty string.
std::string firstLineOf(const std::string& text) {
    const auto start = text.find_first_not_of(" \t\r\n");
    if (start == std::string::npos)
        return {};
    return text.substr(start, text.find('\n', start) - start);
}

std::optional<unsigned> numberVariable(const char* name) {
    const char* value = std::getenv(name);
    // An unset and an empty variable both count as absent, so the caller's fallback applies.
    if (!value || !*value)
        return std::nullopt;
    char* end = nullptr;
    const unsigned long number = std::strtoul(value, &end, 10);
    // Trailing characters make the value unusable: "1000" is accepted, "1000x" is not.
    return *end ? std::nullopt : std::optional<unsigned>(static_cast<unsigned>(number));
}

// The folder must be free for the new volume: absent, or an empty folder no other volume is mounted on.
Failure mountFolderProblem(const std::string& folder, const BlockDisk& disk, const SystemState& state) {
    // Mounts of the disk being worked on do not stand in the way of the folder; those of any other
    // disk do.
    const auto ours = DiskSafety::mountsOf(disk, state.mounts);
    for (const auto& mount : state.mounts) {
        const bool isOurs = std::any_of(ours.begin(), ours.end(), [&](const MountEntry& own) {
            return own.mountPoint == mount.mountPoint;
        });
        if (mount.mountPoint == folder && !isOurs)
            return folder + " is already the mount point of " + mount.source + ".";
    }
    std::error_code error;
    // Looks at the path itself without following a link, so a symbolic link to a folder is refused
    // below as not being one.
    const auto status = fs::symlink_status(folder, error);
    if (error || !fs::exists(status))
        return std::nullopt;
    if (!fs::is_directory(status))
        return folder + " exists and is not a folder.";
    const bool mountedHere = std::any_of(ours.begin(), ours.end(),
                                         [&](const MountEntry& own) { return own.mountPoint == folder; });
    // When a volume of this disk is mounted here, the contents seen belong to that volume and do
    // not count. Otherwise a folder that cannot be listed is refused as well, because is_empty()
    // returns false on an error.
    if (!mountedHere && !fs::is_empty(folder, error))
        return folder + " already exists and is not empty.";
    return std::nullopt;
}

// Needs a non-empty command: its first element names the program to look up, and the rest are
// passed on as arguments together with the step's input. The order of the checks matters, since an
// exit status means something only for a program that started and ended by itself.
Failure runStep(const DiskStep& step) {
    const std::string what = step.describe();
    const auto program = LiveFileSystems::findProgram(step.command.front());
    if (!program)
        return step.command.front() + " is not installed.";
    PosixCommandRunner runner;
    const std::vector<std::string> arguments(step.command.begin() + 1, step.command.end());
    // Making a file system on a large disk takes a while; a step that hangs still ends.
    const CommandLimits limits{std::chrono::minutes(5)};
    const auto result =
        runner.runWithInput(*program, arguments, step.input, CommandRunner::StandardError::Capture, limits);
    if (!result.started)
        return *program + " could not be run.";
    if (result.timedOut)
        return "\"" + what + "\" did not finish within 5 minutes and was stopped.";
    if (result.exitStatus != 0) {
        // The first line of the error output usually says enough; a silent program is reported by
        // its exit status instead.
        std::string message = firstLineOf(result.errorOutput);
        if (message.empty())
            message = "exit status " + std::to_string(result.exitStatus);
        return "\"" + what + "\" failed: " + message;
    }
    return std::nullopt;
}

Failure claimExclusive(const std::string& node) {
    // Without O_CREAT, O_EXCL on a block device makes Linux refuse with EBUSY while the device is
    // in use, for instance mounted. The descriptor is closed again at once, so this tests for
    // other users and does not keep them out afterwards.
    const int fd = open(node.c_str(), O_RDONLY | O_EXCL | O_CLOEXEC);
    if (fd < 0 && errno == EBUSY)
        return node + " is busy: a volume of it is still mounted or another program holds it.";
    if (fd < 0)
        return node + " cannot be opened: " + std::strerror(errno) + ".";
    close(fd);
    return std::nullopt;
}

// A new partition's node can appear some time after the partition table is written. This polls
// every 50 ms for about 15 seconds, on a steady clock so that a change of the system time cannot
// shorten or stretch the wait.
Failure waitForNode(const std::string& node) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    for (;;) {
        struct stat info {};
        // The node must be a block device; an ordinary file under that name does not end the wait.
        if (stat(node.c_str(), &info) == 0 && S_ISBLK(info.st_mode))
            return std::nullopt;
        if (std::chrono::steady_clock::now() > deadline)
            return "the new partition " + node + " did not appear.";
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// Checks emptiness again although prepare() looked earlier, because the folder may have been
// filled in between. A folder that already exists is no error for create_directories().
Failure makeMountFolder(const std::string& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
        return "cannot create " + folder + ": " + error.message() + ".";
    if (!fs::is_empty(folder, error))
        return folder + " is not empty.";
    return std::nullopt;
}

Failure powerOff(const std::string& file) {
    std::ofstream out(file);
    out << "1\n";
    // Closed before the test because the write is buffered: a refusal by the kernel may show only
    // when the data is flushed. A file that could not be opened fails the same test.
    out.close();
    if (!out)
        return "cannot write " + file + ".";
    return std::nullopt;
}
} // namespace

std::string LiveDiskTool::defaultVolumesRoot() {
    return MachineSettingsFactory::forLiveMachine().volumesRoot;
}

bool LiveDiskTool::udevRunning() {
    // Judged by the control socket that a running udev keeps there; the answer goes into the
    // plan's context.
    return fs::exists("/run/udev/control");
}

// Goes from cheap checks of the request to checks of the disk, and builds the plan only after the
// disk has passed them. The first problem ends it with a message for the user.
Result<LiveDiskTool::Prepared> LiveDiskTool::prepare(const DiskToolRequest& request) {
    using PreparedResult = Result<Prepared>;
    Prepared prepared;
    prepared.request = request;
    std::string mountType;
    // An eject makes no file system, so fileSystem and mountType stay empty; the later size check
    // depends on that.
    if (request.form != Form::eject) {
        prepared.fileSystem = FileSystemChoice::find(request.type);
        if (!prepared.fileSystem)
            return PreparedResult::failure("unknown file system \"" + request.type + "\".");
        const auto available = LiveFileSystems::available();
        // A known file system may still be unusable here, so the choice must also be among those
        // this machine can make and mount.
        if (std::none_of(available.begin(), available.end(), [&](const FileSystemChoice& choice) {
                return choice.name == prepared.fileSystem->name;
            }))
            return PreparedResult::failure(
                prepared.fileSystem->name + " cannot be made or mounted on this machine (mkfs." +
                prepared.fileSystem->toolType + " or its kernel support is missing).");
        mountType = prepared.fileSystem->mountType(LiveFileSystems::procFilesystems());
        if (auto problem = DiskUtil::volumeNameProblem(request.name))
            return PreparedResult::failure(*problem);
        if (auto problem = prepared.fileSystem->labelProblem(request.name))
            return PreparedResult::failure(*problem);
    }
    auto found = BlockDeviceReader::diskFor(request.device);
    if (!found)
        return PreparedResult::failure(found.error());
    // An erase takes the whole disk and a create takes one partition, so a device of the wrong
    // sort is refused rather than replaced by its parent or child. An eject accepts either.
    if (request.form == Form::eraseDisk && found->isPartition)
        return PreparedResult::failure(request.device + " is a partition; eraseDisk takes the whole disk, " +
                                       found->disk.node + ".");
    if (request.form == Form::create && !found->isPartition)
        return PreparedResult::failure(request.device +
                                       " is a whole disk; create takes one of its partitions.");
    prepared.disk = found->disk;
    // Compares the disk found now with the identity in the request, since a device name alone can
    // come to mean another disk after replugging.
    if (auto problem = DiskSafety::identityProblem(prepared.disk, request.identity))
        return PreparedResult::failure(*problem + " Nothing was changed.");
    if (prepared.fileSystem) {
        const bool wholeDisk = request.form == Form::eraseDisk;
        // The space that counts is the whole disk for an erase, but just the named partition for a
        // create.
        if (auto problem = prepared.fileSystem->sizeProblem(
                request.device, wholeDisk ? prepared.disk.bytes : found->partitionBytes, wholeDisk))
            return PreparedResult::failure(*problem + " Nothing was changed.");
    }
    // Read once and used for the refusal, the plan and the mount folder check, so all three judge
    // the same snapshot.
    prepared.state = BlockDeviceReader::systemState();
    // The mount table names real paths: a kept path is compared as one.
    std::vector<std::string> keep;
    for (const auto& path : request.keep) {
        std::error_code error;
        const fs::path real = fs::weakly_canonical(fs::absolute(path), error);
        // A path that cannot be resolved is still passed on as given, not dropped from the kept
        // ones.
        keep.push_back(error ? path : real.string());
    }
    if (auto problem = DiskSafety::refusal(prepared.disk, prepared.state, keep))
        return PreparedResult::failure(*problem + " It will not be touched.");

    DiskPlan::Context context;
    context.volumesRoot = request.volumesRoot.value_or(defaultVolumesRoot());
    context.mountType = mountType;
    // Under sudo the process runs as root, so the invoking user's number is preferred:
    // SUDO_UID=1000 gives owner 1000, not 0. Without the variable the real user of the process is
    // taken.
    context.ownerUid = numberVariable("SUDO_UID").value_or(getuid());
    context.ownerGid = numberVariable("SUDO_GID").value_or(getgid());
    context.udevRunning = udevRunning();
    prepared.plan =
        DiskPlan::make(request, prepared.fileSystem, prepared.disk, prepared.state.mounts, context);
    // A plan without a mount point has no folder to check.
    if (!prepared.plan.mountPoint.empty()) {
        if (auto problem = mountFolderProblem(prepared.plan.mountPoint, prepared.disk, prepared.state))
            return PreparedResult::failure(*problem + " Nothing was changed.");
    }
    return PreparedResult::success(std::move(prepared));
}

// Builds the preview from the prepared data alone and runs no step.
std::string LiveDiskTool::describe(const Prepared& prepared) {
    const BlockDisk& disk = prepared.disk;
    const auto shown = [](const std::optional<std::string>& value) { return value.value_or("unknown"); };
    std::string text = "disk " + disk.node + " (model " + shown(disk.model) + ", serial " +
                       shown(disk.serial) + ", diskseq " + shown(disk.diskseq) + ")\n";
    const auto mounts = DiskSafety::mountsOf(disk, prepared.state.mounts);
    for (const auto& partition : disk.partitions) {
        std::string where = "not mounted";
        for (const auto& mount : mounts) {
            // Matches by node name or by device number, as a mount may list its source under
            // another name. With several mounts of one partition, the last in the list is shown.
            if (mount.source == partition.node || mount.device == partition.device)
                where = "mounted at " + mount.mountPoint;
        }
        text += "volume " + partition.node + " " + where + "\n";
    }
    for (const auto& step : prepared.plan.steps)
        text += "would run: " + step.describe() + "\n";
    if (prepared.request.form == Form::eject && !disk.powerOffFile)
        text += "would say: the disk can now be removed (it cannot be powered off)\n";
    return text;
}

// Each step leaves its outcome in problem, which is examined after the switch; the first one set
// ends the run, and steps already done are not undone.
Result<std::string> LiveDiskTool::runDirect(const Prepared& prepared) {
    const auto& request = prepared.request;
    // The tools run under our lock: one that took its own would wait for us, or refuse.
    ::unsetenv("LOCK_BLOCK_DEVICE");
    // Lives outside the loop so that the lock spans the steps between lockDisk and unlockDisk. An
    // early return destroys it, which releases the disk on failure too.
    std::optional<DiskLock> lock;
    for (const auto& step : prepared.plan.steps) {
        Failure problem;
        switch (step.kind) {
        case DiskStep::Kind::lockDisk:
            if (auto taken = DiskLock::onNode(step.path))
                lock.emplace(std::move(taken.value()));
            else
                problem = taken.error();
            break;
        case DiskStep::Kind::unlockDisk:
            // Destroying the lock object closes its descriptor, so the steps that follow run
            // without our lock.
            lock.reset();
            break;
        case DiskStep::Kind::run:
            problem = runStep(step);
            break;
        case DiskStep::Kind::claimExclusive:
            problem = claimExclusive(step.path);
            break;
        case DiskStep::Kind::waitForNode:
            problem = waitForNode(step.path);
            break;
        case DiskStep::Kind::makeMountFolder:
            problem = makeMountFolder(step.path);
            break;
        case DiskStep::Kind::removeMountFolder:
            // Only an empty folder goes; one someone filled meanwhile stays.
            rmdir(step.path.c_str());
            break;
        case DiskStep::Kind::powerOff:
            problem = powerOff(step.path);
            break;
        }
        // Any eject step before the power-off that fails leaves the disk in place, and the message
        // says so. A failed power-off is reported below without that sentence.
        if (problem && request.form == Form::eject && step.kind != DiskStep::Kind::powerOff)
            return Result<std::string>::failure(*problem + " The disk was not ejected.");
        if (problem && request.form == Form::eject)
            return Result<std::string>::failure(*problem);
        // Only erase and create get here, and prepare() has set fileSystem for both, so it can be
        // dereferenced. The step's stage goes along to shape the message.
        if (problem)
            return Result<std::string>::failure(DiskPlan::eraseFailure(
                step.stage, prepared.disk.node, *problem, *prepared.fileSystem, request.name));
    }
    if (request.form == Form::eject) {
        // Whether the drive has a power-off file decides the wording, the same test describe()
        // uses for its preview.
        if (prepared.disk.powerOffFile)
            return Result<std::string>::success("Ejected " + prepared.disk.node +
                                                "; the drive is powered off.");
        return Result<std::string>::success("The volumes of " + prepared.disk.node +
                                            " are unmounted; the disk can now be removed.");
    }
    return Result<std::string>::success("Erased " + prepared.plan.partition + " as " +
                                        prepared.fileSystem->name + " \"" + request.name + "\", mounted at " +
                                        prepared.plan.mountPoint + ".");
}
