#pragma once

#include "LinuxDevices.h"

#include "System/IORegistry.h"

#include <memory>
#include <optional>
#include <string>

// The registry tree of the live Linux machine, in the same shape a world's snapshot has, so that the
// scanner, the hot-plug monitor and the bay rules read it unchanged. docs/LiveMachine.md describes the
// mapping.
class LiveRegistry {
public:
    // Reads the machine now.
    static std::unique_ptr<IORegistryTree> read(const std::optional<std::string>& machineModel);
    static std::unique_ptr<IORegistryTree> build(const LinuxDevices& devices,
                                                 const std::optional<std::string>& machineModel);

    // A text usable as an entry name: "/", "@" and control characters replaced, cut to 127 bytes,
    // the fallback when nothing usable is left or the text is not UTF-8.
    static std::string entryName(const std::string& text, const std::string& fallback);
    // How a PCI function's slot and function read as a location: "2", "1c,4".
    static std::string pciLocation(int slot, int function);
};
