/*
 * Builds command lines for the machine's disk utility, runs them one at a time and turns each
 * outcome into a message or nothing. The disk list, format, keep paths and check must be set
 * before a job starts; each job clears the failures of the one before and records its own. Erasing
 * stops at the first problem, while ejecting goes through the whole list.
 */
#include "DiskUtil.h"

#include "DiskUtil/FileSystemChoice.h"

#include <sys/stat.h>

namespace {
std::string valueOr(const std::optional<std::string>& value) {
    return value.value_or("");
}

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// stat follows symbolic links, so a link to a folder counts; a path that cannot be examined counts
// as no folder.
bool isFolder(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}
} // namespace

// The event center and the runner are held by reference and must outlive this object; the settings
// are its own copy.
DiskUtil::DiskUtil(EventCenter& eventCenter, CommandRunner& runner, MachineSettings settings)
    : eventCenter_(eventCenter), runner_(runner), settings_(std::move(settings)) {}

std::vector<std::string> DiskUtil::eraseArguments(MachineSettings::DiskTool tool, const DiskUtilInfo& disk,
                                                  const std::string& format,
                                                  const std::vector<std::string>& keepPaths) {
    if (tool == MachineSettings::DiskTool::ulvaneDiskutil) {
        // A name the tool does not know is passed as it is, for the tool to refuse.
        const FileSystemChoice* fileSystem = FileSystemChoice::find(format);
        std::vector<std::string> arguments;
        // An absent or empty model or serial is left out altogether, since an option with an empty
        // value would ask for a disk whose field is empty.
        if (disk.diskModule() && !disk.diskModule()->empty())
            arguments.insert(arguments.end(), {"--model", *disk.diskModule()});
        if (disk.diskSN() && !disk.diskSN()->empty())
            arguments.insert(arguments.end(), {"--serial", *disk.diskSN()});
        for (const auto& path : keepPaths)
            arguments.insert(arguments.end(), {"--keep", path});
        // The form goes last because DiskToolRequest::parse reads options only in front of it.
        arguments.insert(arguments.end(), {"eraseDisk", fileSystem ? fileSystem->toolType : format,
                                           valueOr(disk.diskVolume()), valueOr(disk.diskPath())});
        return arguments;
    }
    // The two forms take device and name in opposite order.
    if (format == "APFS")
        return {"apfs", "create", valueOr(disk.diskPath()), valueOr(disk.diskVolume())};
    return {"eraseDisk", "JHFS+", valueOr(disk.diskVolume()), valueOr(disk.diskPath())};
}

std::vector<std::string> DiskUtil::ejectArguments(const DiskUtilInfo& disk) {
    return {"eject", valueOr(disk.diskPath())};
}

std::optional<std::string> DiskUtil::volumeNameProblem(const std::string& name) {
    if (name.empty())
        return "The volume name is empty.";
    // The name becomes a folder directly under the volumes root, so "..", "." or a "/" would make
    // the path point somewhere else.
    if (name == "." || name == "..")
        return "The volume name \"" + name + "\" is not allowed.";
    if (name.find('/') != std::string::npos)
        return "The volume name must not contain \"/\".";
    // The bytes are read as unsigned: where char is signed, the bytes of a UTF-8 letter such as
    // "é" would be negative, fall below 0x20 and be refused as control characters.
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7F)
            return "The volume name must not contain control characters.";
    }
    // The limit counts bytes, not letters: 128 times "é" in UTF-8 is 256 bytes and is refused.
    if (name.size() > 255)
        return "The volume name is longer than 255 bytes.";
    return std::nullopt;
}

void DiskUtil::announce(const std::string& text) {
    eventCenter_.postNotificationName("DiskMessage", {{"DiskMsgInfo", text}});
}

// The configured arguments come before those of the job. Returns nothing on success, otherwise a
// message that is never empty.
std::optional<std::string> DiskUtil::runChecked(const std::vector<std::string>& arguments) {
    auto commandLine = settings_.diskUtilityArguments;
    commandLine.insert(commandLine.end(), arguments.begin(), arguments.end());
    CommandLimits limits;
    limits.timeLimit = settings_.diskUtilityTimeLimit;
    const auto result =
        runner_.run(settings_.diskUtilityCommand, commandLine, CommandRunner::StandardError::Capture, limits);
    // These three cases are tested before the exit status, which tells nothing useful about a
    // command that never ran or was stopped.
    if (!result.started)
        return "The disk utility " + settings_.diskUtilityCommand + " could not be run.";
    if (result.timedOut)
        return "The disk utility did not finish within " +
               std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limits.timeLimit).count()) +
               " seconds and was stopped.";
    if (result.outputCut)
        return "The disk utility wrote more output than expected and was stopped.";
    if (result.exitStatus != 0) {
        // The utility's own words are preferred: its error output, then its normal output, and the
        // bare status only when both are blank.
        auto message = trimmed(result.errorOutput);
        if (message.empty())
            message = trimmed(result.output.value_or(""));
        if (message.empty())
            message = "The disk utility ended with status " + std::to_string(result.exitStatus) + ".";
        return message;
    }
    return std::nullopt;
}

bool DiskUtil::EraseDisks() {
    failures_.clear();
    for (const auto& disk : diskArray_) {
        const auto volume = valueOr(disk.diskVolume());
        // Each step below runs only while problem is empty, so the first reason found is the one
        // reported and no command is run for a disk that failed a check.
        auto problem = volumeNameProblem(volume);
        if (!problem && !disk.diskPath())
            problem = "The disk has no device node.";
        if (!problem && eraseCheck_)
            problem = eraseCheck_(disk);
        if (!problem) {
            announce("Erasing " + valueOr(disk.diskPath()) + " & Mount to " + settings_.volumesRoot + "/" +
                     volume);
            problem = runChecked(eraseArguments(settings_.diskTool, disk, diskFormat_, keepPaths_));
        }
        // A zero exit status is not enough: the volume's folder must also be there under the
        // volumes root, or the job ends as failed.
        if (!problem && !isFolder(settings_.volumesRoot + "/" + volume))
            problem = "The erased disk was not mounted as " + settings_.volumesRoot + "/" + volume + ".";
        if (problem) {
            // Disks after this one are left untouched, and at most one failure is recorded per
            // job. An empty list gives true.
            failures_.push_back({disk, *problem});
            return false;
        }
    }
    return true;
}

bool DiskUtil::EjectDisks() {
    failures_.clear();
    for (const auto& disk : diskArray_) {
        announce("Eject " + settings_.volumesRoot + "/" + valueOr(disk.diskVolume()));
        auto problem = disk.diskPath() ? runChecked(ejectArguments(disk)) : "The disk has no device node.";
        // The loop carries on after a failure, so several can be recorded; the result is true only
        // when none was.
        if (problem)
            failures_.push_back({disk, *problem});
    }
    return failures_.empty();
}

void DiskUtil::startEraseDiskThread() {
    // The commands run on the calling thread; the window waits for them as the user expects of an erase.
    startEraseDisks();
}

void DiskUtil::startEraseDisks() {
    // The result is not passed on: "EraseDiskFinish" is posted after a failed job too, so a
    // listener has to read failures() to tell. The failures hold their own copies of the disks and
    // survive the clearing of the list.
    EraseDisks();
    diskArray_.clear();
    eventCenter_.postNotificationName("EraseDiskFinish");
}
