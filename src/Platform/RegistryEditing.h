#pragma once

#include "System/IORegistry.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Changes to a registry tree held by its owner: the hot-plug and disk-utility commands of worlds.
class RegistryEditing {
public:
    // Every entry of the subtree in pre-order, the entry itself first; no recursion.
    static void forEach(IORegistryEntry& entry, const std::function<void(IORegistryEntry&)>& visit);
    // A deep copy of the entry's subtree, leaving out the subtree of skip.
    static std::unique_ptr<IORegistryEntry> copyWithout(const IORegistryEntry& entry,
                                                        const IORegistryEntry* skip);
    // The entries whose path, name@location or name equals the text.
    static std::vector<IORegistryEntry*> entriesCalled(IORegistryEntry& root, const std::string& name);
    // "/dev/" + "BSD Name" of every entry of the subtree that carries one, in registry order.
    static std::vector<std::string> deviceNodes(IORegistryEntry& entry);
    // The entry whose "BSD Name" the node names ("/dev/disk4s2" or "disk4s2"), or nullptr.
    static IORegistryEntry* mediumOf(IORegistryEntry& root, const std::string& device);

    static IORegistryEntry& addChild(IORegistryEntry& parent, std::string name, std::string location,
                                     std::string className, IORegistryTable properties = {});
};
