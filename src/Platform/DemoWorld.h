#pragma once

#include "MachineDescription.h"
#include "Result.h"
#include "WorldPlug.h"

#include "System/IORegistry.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

// The demo machine: one four-bay enclosure (Slot-A holds the volume "Media" with sample files, Slot-B
// "Alpha", Slot-C "Beta", too small for all of Media, Slot-D blank), the startup disk with the home
// folder, and one of the maker's USB disks. A second enclosure waits in Plugs/ to be plugged in.
class DemoWorld {
public:
    static constexpr const char* machineModel = "DesktopPro7,1";
    static constexpr const char* secondEnclosurePlug = "Plugs/second-enclosure.json";

    // One disk in a bay: no volume means a blank disk (its whole medium not open, no partitions).
    struct BayDisk {
        std::string model;
        std::string serial;
        std::string bsdName; // "disk4"; the data partition is bsdName + "s2"
        std::int64_t diskBytes = 0;
        std::optional<std::string> volume;
    };

    // Where the program keeps the demo world: ulvane-tessaro/demo-world in the user's data folder, by the
    // XDG base directory rules ($XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share, and
    // the passwd entry's home only when HOME is unset).
    static std::filesystem::path defaultFolder();

    // Builds the world in the folder, or brings an existing demo world back to its starting state:
    // registry and mounts are rewritten, missing folders and sample files are made again, volumes that
    // were renamed or unmounted come back under their names. No other file is removed. A folder that
    // holds something other than a world is refused.
    static Failure build(const std::filesystem::path& folder, const std::string& loginName);

    static std::unique_ptr<IORegistryTree> registry();
    static MachineDescription machine(const std::string& loginName);
    // A Thunderbolt switch of the maker with its PCI Express tunnel, bridges, SATA controllers and disks,
    // to hang under the entry at parentPath (a Thunderbolt port).
    static std::unique_ptr<IORegistryEntry> enclosure(const std::string& parentPath,
                                                      const std::string& location, std::int64_t uid,
                                                      int depth, int modelID, const std::string& modelName,
                                                      const std::array<std::optional<BayDisk>, 4>& bays);
    // The registry path of the host's free Thunderbolt port, where an enclosure can be plugged in.
    static std::string freeHostPortPath();
    static WorldPlug::Plug secondEnclosure();
};
