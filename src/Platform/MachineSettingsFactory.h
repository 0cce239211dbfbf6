#pragma once

#include "Result.h"

#include "System/MachineSettings.h"

#include <filesystem>
#include <optional>
#include <string>

// Builds the settings of the machine the program runs on: a world folder, or the live Linux machine.
class MachineSettingsFactory {
public:
    // Names the program that drives worlds; when unset, the ulvane-world next to the running executable.
    static constexpr const char* toolVariable = "ULVANE_WORLD_TOOL";
    // Names the live machine's disk tool; when unset, the ulvane-diskutil next to the running executable.
    static constexpr const char* diskToolVariable = "ULVANE_DISKUTIL_TOOL";

    // Reads the world's machine.json; the free-space and disk-utility commands are the world tool.
    static Result<MachineSettings> forWorld(const std::filesystem::path& world);
    // Names the folder removable disks are mounted in on the live machine, in place of the one found.
    static constexpr const char* volumesRootVariable = "ULVANE_VOLUMES_ROOT";

    // The live machine: the user running the program, the desktop's mount folder for removable disks,
    // GNU df for free space in 512-byte blocks, device nodes under /dev/; disks are erased and ejected by
    // ulvane-diskutil, to the file systems this machine can make and mount.
    static MachineSettings forLiveMachine();
    // $HOME when it is an absolute path, else the password entry's home folder.
    static std::string liveHomeFolder(const std::string& homeVariable, const std::string& passwordEntryHome);
    // The XDG documents folder the user-dirs file names, else home + "/Documents".
    static std::string documentsFolder(const std::string& home, const std::filesystem::path& userDirsFile);
    // "/run/media/LOGIN" where the desktop mounts removable disks there, else "/media/LOGIN". Paths are
    // looked up below systemRoot, so that a test can lay out its own.
    static std::string liveVolumesRoot(const std::string& loginName,
                                       const std::filesystem::path& systemRoot = "/");

    static std::string worldToolPath();
    static std::string diskToolPath();
    // The first line of the firmware's product name, absent when it cannot be read or is empty.
    static std::optional<std::string>
    liveMachineModel(const std::filesystem::path& productNameFile = "/sys/class/dmi/id/product_name");
};
