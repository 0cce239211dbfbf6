#pragma once

#include "MachineDescription.h"
#include "Result.h"
#include "World.h"

#include "System/IORegistry.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Hot-plug in a world: a plug file adds a subtree of the registry (an enclosure with its disks) and the
// mounts of its volumes; unplugging removes them again. The format is described in docs/RegistrySnapshot.md.
class WorldPlug {
public:
    struct Plug {
        std::string parentPath;                     // registry path of the entry to attach to
        std::map<std::string, std::string> classes; // added to the class hierarchy
        std::unique_ptr<IORegistryEntry> entry;     // the subtree
        std::vector<MountEntry> mounts;             // volumes of the subtree's disks that are mounted
    };

    static Result<Plug> parse(std::string_view text);
    static Result<Plug> load(const std::filesystem::path& file);
    static std::string format(const Plug& plug);

    // Both change the world's files atomically, one after the other: for a plug the mounts first, so the
    // volumes are there when the registry shows the disks; for an unplug the registry first.
    static Failure plug(const World& world, const Plug& plug);
    // The entry named by its path, name@location or name; a name that several entries share is refused.
    // The contents of its volumes move to Disks/ and are kept.
    static Failure unplug(const World& world, const std::string& name);
};
