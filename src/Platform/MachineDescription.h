#pragma once

#include "Result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One mounted volume of a world: its device node, where it is mounted and how big it is.
struct MountEntry {
    std::string device;      // "/dev/disk4s2"
    std::string directory;   // "/" for the startup volume, else "Volumes/NAME" inside the world
    std::int64_t blocks = 0; // capacity in 512-byte blocks
    // Blocks taken before anything in the world's folder: of a captured volume, what the live volume had
    // in use or reserved, so that the world's free space is the live one.
    std::int64_t usedBlocks = 0;

    bool isStartup() const { return directory == "/"; }
    // NAME of "Volumes/NAME"; empty for the startup volume.
    std::string volumeName() const;
    bool operator==(const MountEntry&) const = default;
};

// machine.json of a world: who is logged in, what the machine is and what is mounted where.
struct MachineDescription {
    std::string loginName;
    std::optional<std::string> machineModel;
    std::vector<MountEntry> mounts;
    // What the free-space tool's device nodes begin with: "/dev/disk" unless the file says otherwise
    // (a machine captured from Linux has "/dev/").
    std::string deviceNodePrefix = defaultDeviceNodePrefix;

    static constexpr const char* defaultDeviceNodePrefix = "/dev/disk";

    const MountEntry* mountOf(std::string_view device) const;
    bool operator==(const MachineDescription&) const = default;

    static Result<MachineDescription> parse(std::string_view text);
    static Result<MachineDescription> load(const std::filesystem::path& file);
    static std::string format(const MachineDescription& machine);
    static Failure check(const MachineDescription& machine);
    // Checks, then replaces the file atomically.
    static Failure save(const MachineDescription& machine, const std::filesystem::path& file);

    // A name usable as one folder name: not empty, not "." or "..", no "/", no control characters,
    // valid UTF-8, at most 255 bytes. Absent when acceptable, else why not.
    static Failure checkFolderName(std::string_view name);
};
