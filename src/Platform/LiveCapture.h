#pragma once

#include "LiveMounts.h"
#include "MachineDescription.h"
#include "Result.h"

#include "System/IORegistry.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// Writes the live machine as a world: its registry, its login, model and mount table, and an empty folder
// for every mounted volume, so that a machine can be attached to a report and replayed.
class LiveCapture {
public:
    // Into an empty or missing folder, or over an earlier world; a folder holding anything else is refused.
    static Failure capture(const std::filesystem::path& folder);

    // The mount table of the world: of every medium the registry shows, its first mount; "/" stays "/",
    // every other mount becomes "Volumes/" + the last component of its mount point, made unique with
    // " 2", " 3"... (the device's name where that component is no usable folder name). blocksOf gives a
    // mount's capacity in 512-byte blocks, 0 when unknown (the medium's size is taken then, nothing used),
    // and the blocks not available on it (in use or reserved).
    struct Blocks {
        std::int64_t capacity = 0;
        std::int64_t unavailable = 0;
    };
    static std::vector<MountEntry> mountTable(const IORegistryTree& tree,
                                              const std::vector<MountInfo::Entry>& mounts,
                                              const std::function<Blocks(const MountInfo::Entry&)>& blocksOf);
};
