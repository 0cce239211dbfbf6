#pragma once

#include "LinuxDevices.h"

#include <string>
#include <vector>

// Where the maker's disks sit in the live machine's device tree: below the PCI functions that the maker's
// Thunderbolt switches tunnel (its enclosures and its other Thunderbolt devices, as the pairing finds
// them) and below the maker's USB devices, by the hardware ids of the build settings.
class MakerDiskScope {
public:
    static MakerDiskScope of(const LinuxDevices& devices);
    // The live machine as it is now.
    static MakerDiskScope read(const std::string& mountInfoFile);

    // Whether a device ("/sys/devices/...") lies below one of those devices. A device that is gone is
    // judged by its path alone, which still names the devices it hung from.
    bool covers(const std::string& syspath) const;

private:
    std::vector<std::string> tops_;
};
