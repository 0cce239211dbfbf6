#pragma once

#include "Result.h"
#include "World.h"

#include <string>
#include <vector>

// The disk utility of a world. Erasing empties a disk's volume, names it and mounts it at Volumes/NAME,
// updating the registry (medium open, content set) and the mounts; ejecting unmounts the disk's volumes
// and keeps their contents in Disks/. A disk with a file open on one of its volumes is busy.
class WorldDiskUtility {
public:
    struct Command {
        enum class Kind { apfsCreate, eraseHFS, eject };
        Kind kind;
        std::string device; // "/dev/disk4" or "/dev/disk4s2"
        std::string name;   // the new volume's name; empty for eject
    };

    // The argument lists the program passes: "apfs create DEV NAME", "eraseDisk JHFS+ NAME DEV",
    // "eject DEV".
    static Result<Command> parseCommand(const std::vector<std::string>& arguments);
    // What the utility prints when it succeeds.
    static Result<std::string> run(const World& world, const Command& command);
    // Whether a process has a file, or its working folder, inside the folder.
    static bool isInUse(const std::filesystem::path& folder);
};
