#pragma once

#include "BuildSettings.h"
#include "RegistryBuilder.h"
#include "SpawnCommandRunner.h"
#include "System/MachineSettings.h"
#include "TempDir.h"
#include "ThunderboltDevice/DVSScanDevice.h"

#include <memory>
#include <optional>
#include <string>

// Registry pieces shaped like the machines the scanner meets: Thunderbolt switches, the PCI side of an
// enclosure (a bridge carrying the "Thunderbolt Path" of a port of its switch), SATA controllers behind
// numbered bridges, disk drivers with media below them. The free-space tool is /bin/cat printing a file.
namespace scan_machine {
inline constexpr std::int64_t kVendor = BuildSettings::tbVendorID;
inline constexpr std::int64_t kQuad = BuildSettings::enclosureModelIDs[0];
inline constexpr std::int64_t kDuo = BuildSettings::enclosureModelIDs[4];
inline constexpr std::int64_t kOtherModel = 0x7777;

inline IORegistryTable switchProperties(std::int64_t model, std::int64_t uid, std::int64_t depth) {
    return {{"Device Vendor ID", {kVendor}},
            {"Device Model ID", {model}},
            {"UID", {uid}},
            {"Depth", {depth}},
            {"Route String", {uid + 1}},
            {"Device Model Name", {"Box " + std::to_string(uid)}},
            {"Device Vendor Name", {"Ulvane"}}};
}

inline IORegistryTable medium(const std::string& bsdName, std::optional<bool> whole, std::optional<bool> open,
                              std::optional<bool> leaf, std::int64_t size = 4096,
                              IORegistryTable extra = {}) {
    extra["BSD Name"] = {bsdName};
    extra["Size"] = {size};
    if (whole)
        extra["Whole"] = {*whole};
    if (open)
        extra["Open"] = {*open};
    if (leaf)
        extra["Leaf"] = {*leaf};
    return extra;
}

class ScanMachine {
public:
    RegistryBuilder b;
    TempDir dir;
    SpawnCommandRunner runner;

    IORegistryEntry& addSwitch(IORegistryEntry& parent, const std::string& name, IORegistryTable properties) {
        return b.add(parent, name, "IOThunderboltSwitch", std::move(properties));
    }

    // The PCI tree of a Thunderbolt device, tied to the switch by the path of one of its ports.
    IORegistryEntry& pciOf(const IORegistryEntry& thunderboltSwitch, const std::string& bridgeName) {
        const auto port = IORegistry::IORegistryEntryGetPath(&thunderboltSwitch) + "/IOThunderboltPort@7";
        return b.add(b.root(), bridgeName, "IOPCIDevice", {{"Thunderbolt Path", {port}}});
    }

    // A disk driver behind "pci-bridge@N/IOPP/controller", below port PRTn@n when a port is given.
    IORegistryEntry& addDisk(IORegistryEntry& pci, const std::string& controller, int bridge,
                             std::optional<int> port, IORegistryTable driver) {
        auto& bridgeEntry = b.add(pci, "pci-bridge@" + std::to_string(bridge), "IOPCIDevice");
        auto& iopp = b.add(bridgeEntry, "IOPP", "IOPCI2PCIBridge");
        IORegistryEntry* parent = &b.add(iopp, controller + "@0", "IOPCIDevice");
        if (port)
            parent =
                &b.add(*parent, "PRT" + std::to_string(*port) + "@" + std::to_string(*port), "IOAHCIPort");
        driver["Physical Interconnect Location"] = {"External"};
        return b.add(*parent, "AppleAHCIDiskDriver", "AppleAHCIDiskDriver", std::move(driver));
    }

    // A disk with one whole medium and one mounted partition below it.
    IORegistryEntry& addFormattedDisk(IORegistryEntry& driver, const std::string& bsdName) {
        auto& whole = b.add(driver, bsdName, "IOMedia", medium(bsdName, true, true, false, 1'000'000));
        return b.add(whole, bsdName + "s1", "IOMedia", medium(bsdName + "s1", false, true, true));
    }

    void setFreeSpace(const std::string& text) { writeFile(dir / "df.txt", text); }
    // The kernel's mount table, for mount points the free-space tool printed with "?".
    void setMountTable(const std::string& text) {
        writeFile(dir / "mountinfo", text);
        mountInfoFile_ = (dir / "mountinfo").string();
    }

    MachineSettings settings() {
        MachineSettings settings;
        settings.freeSpaceCommand = "/bin/cat";
        settings.freeSpaceArguments = {(dir / "df.txt").string()};
        settings.mountInfoFile = mountInfoFile_;
        return settings;
    }

    // Freezes the tree built so far into a registry and a scanner over it.
    DVSScanDevice& scanner(std::optional<std::string> machineModel = std::nullopt) {
        registry_ = std::make_unique<IORegistry>(b.build());
        auto machine = settings();
        machine.machineModel = std::move(machineModel);
        scanner_ = std::make_unique<DVSScanDevice>(*registry_, runner, machine);
        return *scanner_;
    }

private:
    std::string mountInfoFile_;
    std::unique_ptr<IORegistry> registry_;
    std::unique_ptr<DVSScanDevice> scanner_;
};
} // namespace scan_machine
