#pragma once

// Builds worlds for tests that link the platform layer (header only: the support library itself links
// the core alone).

#include "DemoWorld.h"
#include "MachineDescription.h"
#include "RegistryEditing.h"
#include "RegistrySnapshot.h"

#include <filesystem>
#include <stdexcept>
#include <string>

// The demo world in the folder, as `ulvane-world demo` builds it.
inline std::filesystem::path buildDemoWorld(const std::filesystem::path& folder,
                                            const std::string& login = "ada") {
    if (auto error = DemoWorld::build(folder, login))
        throw std::runtime_error(*error);
    return folder;
}

// A world with the given registry and machine description and the folders its mounts need.
inline std::filesystem::path buildWorld(const std::filesystem::path& folder, const IORegistryTree& tree,
                                        const MachineDescription& machine) {
    std::filesystem::create_directories(folder / "Users" / machine.loginName / "Documents");
    for (const MountEntry& mount : machine.mounts) {
        if (!mount.isStartup())
            std::filesystem::create_directories(folder / mount.directory);
    }
    if (auto error = RegistrySnapshot::save(tree, folder / "registry.json"))
        throw std::runtime_error(*error);
    if (auto error = MachineDescription::save(machine, folder / "machine.json"))
        throw std::runtime_error(*error);
    return folder;
}

// A registry with one disk whose whole medium "disk1" holds the partition "disk1s1" (a fixture small enough
// to read in a test).
inline std::unique_ptr<IORegistryTree> smallRegistry() {
    auto tree = std::make_unique<IORegistryTree>();
    tree->superclassOf = {{"IOService", "IORegistryEntry"}, {"IOMedia", "IOService"}};
    tree->root = std::make_unique<IORegistryEntry>();
    tree->root->name = "Root";
    tree->root->className = "IORegistryEntry";
    IORegistryEntry& disk = RegistryEditing::addChild(*tree->root, "Disk", "1", "IOMedia",
                                                      {{"Whole", {true}},
                                                       {"Open", {true}},
                                                       {"Leaf", {false}},
                                                       {"Size", {std::int64_t{1} << 30}},
                                                       {"BSD Name", {std::string("disk1")}}});
    RegistryEditing::addChild(disk, "Data", "1", "IOMedia",
                              {{"Whole", {false}},
                               {"Open", {true}},
                               {"Leaf", {true}},
                               {"Size", {std::int64_t{1} << 29}},
                               {"BSD Name", {std::string("disk1s1")}}});
    return tree;
}
