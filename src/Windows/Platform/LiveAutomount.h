#pragma once

#include "VolumeAutomounter.h"

#include "FileCopy/TaskLane.h"
#include "System/MachineSettings.h"

#include <cstddef>
#include <memory>
#include <set>
#include <string>

#include <QObject>

class DiskJobClaims;
class DVSScanDevice;
class Machine;
struct MainWindowServices;

// Mounts the file systems of the maker's disks on the live machine after each scan (VolumeAutomounter
// decides which). Through the udisks2 daemon where one answers, so that the desktop's polkit agent may
// ask the user and the volume lands where the desktop puts volumes; otherwise, as root, with the mount
// program under the volumes root, nosuid and nodev. Nothing waits for a mount: the mount table's watcher
// brings the new volume in as a volume event, and a mount that fails is one diagnostic line.
class LiveAutomount : public QObject {
public:
    // Absent for a world, and when ULVANE_AUTOMOUNT is "no".
    static std::unique_ptr<LiveAutomount> forMachine(const Machine& machine);

    // jobClaims: the disks the program's erases and ejects work on, which get nothing.
    LiveAutomount(MachineSettings settings, const DiskJobClaims& jobClaims, QObject* parent = nullptr);
    ~LiveAutomount() override;

    // Makes the window tell this object of its scans.
    void serve(MainWindowServices& services);
    // Decides at once what to mount and starts the mounts from the event loop.
    void disksScanned(const DVSScanDevice& scanner);
    // Mounts decided on and not finished yet.
    std::size_t pending() const { return pending_; }

private:
    void mountThroughDaemon(const VolumeAutomounter::Volume& volume);
    void mountAsRoot(const VolumeAutomounter::Volume& volume);
    // what: the node, and where it was to be mounted when known; an empty failure is success.
    void finished(const std::string& what, const std::string& failure);

    MachineSettings settings_;
    const DiskJobClaims& jobClaims_;
    VolumeAutomounter automounter_;
    std::set<std::string> foldersInUse_; // of the mounts under way
    std::size_t pending_ = 0;
    // Runs the mounts as root one after another, away from the event loop; done with them before the rest
    // goes.
    TaskLane mountLane_;
};
