#pragma once

#include "DiskUtil/DiskUtilInfo.h"
#include "EventCenter/EventCenter.h"
#include "System/CommandRunner.h"
#include "System/MachineSettings.h"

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

    // True when every listed disk was erased and its new volume is mounted under its name.
    bool EraseDisks();
    // True when every listed disk was ejected; a failed eject does not stop the others.
    bool EjectDisks();
    // Runs the erase job on the calling (main) thread, empties the list and posts "EraseDiskFinish".
    void startEraseDiskThread();
    void startEraseDisks();

    // The failures of the last erase or eject job.
    const std::vector<Failure>& failures() const { return failures_; }

    static std::vector<std::string> eraseArguments(const DiskUtilInfo& disk, const std::string& format);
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
};
