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
    // The defaults, with the login name and home folder of the user running the program; disks are erased
    // and ejected by ulvane-diskutil, to the file systems this machine can make and mount.
    static MachineSettings forLiveMachine();

    static std::string worldToolPath();
    static std::string diskToolPath();
    // The first line of the firmware's product name, absent when it cannot be read or is empty.
    static std::optional<std::string>
    liveMachineModel(const std::filesystem::path& productNameFile = "/sys/class/dmi/id/product_name");
};
