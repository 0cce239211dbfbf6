#pragma once

#include "DiskUtil/DiskUtilInfo.h"
#include "EventCenter/EventCenter.h"
#include "System/CommandRunner.h"
#include "System/MachineSettings.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

// Erases and ejects disks through the machine's disk utility, one command after another on the calling
// thread, announcing each with "DiskMessage". Unlike a plain runner it checks every command: a failed
// erase stops the job so that no further disk is touched, and the failures are kept for the caller.
class DiskUtil {
public:
    struct Failure {
        DiskUtilInfo disk;
        std::string message; // the utility's own complaint where it gave one
    };

    DiskUtil(EventCenter& eventCenter, CommandRunner& runner, MachineSettings settings);

    const std::vector<DiskUtilInfo>& diskArray() const { return diskArray_; }
    void setDiskArray(std::vector<DiskUtilInfo> disks) { diskArray_ = std::move(disks); }
    const std::string& diskFormat() const { return diskFormat_; }
    void setDiskFormat(std::string format) { diskFormat_ = std::move(format); }

    // Asked right before each erase command; a reason not to erase the disk stops the job like a failed
    // command would.
    using EraseCheck = std::function<std::optional<std::string>(const DiskUtilInfo&)>;
    void setEraseCheck(EraseCheck check) { eraseCheck_ = std::move(check); }

    // True when every listed disk was erased and its new volume is mounted under its name.
    bool EraseDisks();
    // True when every listed disk was ejected; a failed eject does not stop the others.
    bool EjectDisks();
    // Runs the erase job on the calling (main) thread, empties the list and posts "EraseDiskFinish".
    void startEraseDiskThread();
    void startEraseDisks();

    // The failures of the last erase or eject job.
    const std::vector<Failure>& failures() const { return failures_; }

    // Mount points the erase must leave alone (the source of the copy); the live machine's tool checks them.
    void setKeepPaths(std::vector<std::string> paths) { keepPaths_ = std::move(paths); }

    // With diskutil, "APFS" reformats a volume in place and anything else erases the whole disk as "JHFS+".
    // ulvane-diskutil erases the whole disk to the Linux file system named (ext4, exFAT, ...) and is told
    // the disk's model and serial and the paths to keep, so that it can refuse the wrong disk itself.
    static std::vector<std::string> eraseArguments(MachineSettings::DiskTool tool, const DiskUtilInfo& disk,
                                                   const std::string& format,
                                                   const std::vector<std::string>& keepPaths = {});
    static std::vector<std::string> ejectArguments(const DiskUtilInfo& disk);
    // Why a typed volume name cannot be used, or absent when it can.
    static std::optional<std::string> volumeNameProblem(const std::string& name);

private:
    std::optional<std::string> runChecked(const std::vector<std::string>& arguments);
    void announce(const std::string& text);

    EventCenter& eventCenter_;
    CommandRunner& runner_;
    MachineSettings settings_;
    std::vector<DiskUtilInfo> diskArray_;
    std::string diskFormat_;
    std::vector<Failure> failures_;
    EraseCheck eraseCheck_;
    std::vector<std::string> keepPaths_;
};
