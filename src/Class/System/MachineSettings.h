#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// Everything that belongs to the machine the program runs on. The core never spells a machine path or
// command itself; it reads them from here. The platform layer fills this in for a live machine or a world.
struct MachineSettings {
    std::string volumesRoot = "/Volumes";
    std::string usersRoot = "/Users";
    std::string loginName;
    // The home folder where it is not usersRoot + "/" + loginName (a live machine's home can be anywhere).
    std::string homePath;
    std::string documentsFolder; // where the run logs go; home folder + "/Documents" by default
    std::string freeSpaceCommand = "/bin/df";
    std::vector<std::string> freeSpaceArguments;
    // How long the free-space tool may take: it answers at once unless a mount hangs, and a scan waits for
    // it with the window unanswered.
    std::chrono::milliseconds freeSpaceTimeLimit = std::chrono::seconds(2);
    // Name on the tool's command line the mounted devices (mountInfoFile) of the media the registry
    // shows, so that it never looks at a network or FUSE mount, which may hang it.
    bool freeSpaceNamesDevices = false;
    // The disk utility the machine has, which fixes its command forms: diskutil (a world's) erases to "APFS"
    // or "HFS+"; ulvane-diskutil (the live machine's) erases whole disks to the Linux file systems of
    // formatTypes and is told the disk's identity.
    enum class DiskTool { diskutil, ulvaneDiskutil };
    DiskTool diskTool = DiskTool::diskutil;
    std::string diskUtilityCommand = "/usr/sbin/diskutil";
    // How long one erase or eject may take, an authorisation prompt included.
    std::chrono::milliseconds diskUtilityTimeLimit = std::chrono::minutes(10);
    // Placed before the disk utility's own arguments (a world's tool needs to be told its world).
    std::vector<std::string> diskUtilityArguments;
    std::string deviceNodePrefix = "/dev/disk";
    // The kernel's mount table, read for the mount points the free-space tool could not print; empty
    // where that tool prints every mount point as it is.
    std::string mountInfoFile;
    // What the format box offers for an erase, in its order.
    std::vector<std::string> formatTypes{"APFS", "HFS+"};
    std::optional<std::string> machineModel;

    std::string homeFolder() const { return homePath.empty() ? usersRoot + "/" + loginName : homePath; }
};
