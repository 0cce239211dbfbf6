/*
 * Turns the flat lists of a LinuxDevices reading into one IORegistryTree, built in a single pass
 * by a Builder. PCI functions go in first and form the skeleton, Thunderbolt switches are hung on
 * it and mark the functions they tunnel, and disks come last because their place and their
 * external or internal label depend on both. The steps share maps from syspaths and switch names
 * to entries already in the tree, so a step can only find what an earlier one has added. A device
 * whose parent is unknown falls back to a root bus or the platform entry, or is left out,
 * depending on its kind.
 */
#include "LiveRegistry.h"

#include "DiskLayout.h"
#include "RegistryClasses.h"
#include "RegistryEditing.h"
#include "RegistrySnapshot.h"
#include "ThunderboltPairing.h"

#include "System/Diagnostics.h"
#include "System/TextEncoding.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

namespace {
constexpr std::size_t maxNameBytes = 127;
// Holders of holders (LVM on RAID on a partition) are followed this far and no further.
constexpr int maxHolderDepth = 8;
// A word, not a number, so this port can't share a location with the numbered ports that
// addSwitches makes for downstream switches.
constexpr const char* tunnelPortLocation = "pcie";

// Lower-case digits without prefix or padding: 28 gives "1c". A negative value would read as its
// 64-bit two's complement, 16 digits, which still fits the buffer.
std::string hex(std::int64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
    return text;
}

// Texts read from devices become property values only as valid UTF-8.
IORegistryValue text(const std::string& value) {
    return {TextEncoding::isValidUtf8(value) ? value : TextEncoding::escapedForDisplay(value)};
}
IORegistryValue number(std::int64_t value) {
    return {value};
}
IORegistryValue flag(bool value) {
    return {value};
}

// Builder keeps the addresses of entries returned here in its maps, so an entry must stay where it
// is while siblings are added later.
IORegistryEntry& add(IORegistryEntry& parent, std::string name, std::string location, std::string className,
                     IORegistryTable properties = {}) {
    return RegistryEditing::addChild(parent, std::move(name), std::move(location), std::move(className),
                                     std::move(properties));
}

// The child with that name and location, made when it is not there yet.
IORegistryEntry& child(IORegistryEntry& parent, const std::string& name, const std::string& location,
                       const std::string& className, IORegistryTable properties = {}) {
    for (const auto& existing : parent.children()) {
        // A match is returned as it stands: className and properties are ignored, so the first
        // caller's properties win.
        if (existing->name == name && existing->location == location)
            return *existing;
    }
    return add(parent, name, location, className, std::move(properties));
}

// The node without "/dev/", so "/dev/sda1" gives "sda1" and "/dev/mapper/data" gives
// "mapper/data". A node elsewhere, or none, falls back to the device's name.
std::string bsdName(const LinuxBlockDevice& medium) {
    const std::string prefix = "/dev/";
    return medium.node.rfind(prefix, 0) == 0 ? medium.node.substr(prefix.size()) : medium.name;
}

// The most specific fact wins: a file system, then the partition table, then the partition's type.
// Only "gpt" is translated; other tables pass through under their own name, and the result is
// empty when nothing is known.
std::string contentOf(const LinuxBlockDevice& medium) {
    if (!medium.fileSystem.empty())
        return medium.fileSystem;
    if (medium.partitionTable == "gpt")
        return DiskLayout::guidSchemeContent;
    if (!medium.partitionTable.empty())
        return medium.partitionTable;
    return medium.partitionType;
}

// Holds a reference to the devices and raw pointers into the tree, so the devices must outlive it
// and the pointers are of use only while the tree lives.
class Builder {
public:
    Builder(const LinuxDevices& devices, const std::optional<std::string>& machineModel)
        : devices_(devices), pairing_(devices) {
        tree_ = std::make_unique<IORegistryTree>();
        tree_->superclassOf = RegistryClasses::standard();
        tree_->root = std::make_unique<IORegistryEntry>();
        tree_->root->name = "Root";
        tree_->root->className = "IORegistryEntry";
        IORegistryTable properties;
        // Without a model the property is absent rather than empty.
        if (machineModel)
            properties["model"] = text(*machineModel);
        platform_ =
            &add(*tree_->root, "IOPlatformExpertDevice", "", "IOPlatformExpertDevice", std::move(properties));
    }

    std::unique_ptr<IORegistryTree> build() {
        addPci();
        addSwitches();
        addDisks();
        // Moving the tree out leaves tree_ null, so a Builder serves for one build.
        return std::move(tree_);
    }

private:
    void addPci() {
        std::vector<const LinuxPciFunction*> functions;
        for (const auto& function : devices_.pciFunctions)
            functions.push_back(&function);
        // Parents' syspaths are prefixes of their children's, so parents come first.
        std::sort(functions.begin(), functions.end(),
                  [](const auto* a, const auto* b) { return a->syspath < b->syspath; });
        std::map<std::string, IORegistryEntry*> rootBuses;
        for (const auto* function : functions) {
            IORegistryEntry* parent = nullptr;
            // Finds the parent only because the sort has already placed it. A function whose
            // parent isn't in the list goes below its root bus instead.
            if (auto found = containers_.find(function->parentSyspath); found != containers_.end())
                parent = found->second;
            if (!parent) {
                auto& bus = rootBuses[function->rootBus];
                if (!bus) {
                    // Drops the letters before the bus number, so "pci0000:00" gives "0000:00".
                    // This relies on rootBus containing a digit.
                    const auto busNumber =
                        function->rootBus.substr(function->rootBus.find_first_of("0123456789"));
                    // The lookup above has already inserted this bus's slot, so the size counts
                    // it: the first bus gets 1 - 1 = 0 and becomes "PCI0". Numbers follow the
                    // order in which buses are met.
                    bus = &add(*platform_, "PCI" + std::to_string(rootBuses.size() - 1),
                               LiveRegistry::entryName(busNumber, "0"), "PCIRootBridge");
                }
                parent = bus;
            }
            const auto location = LiveRegistry::pciLocation(function->slot, function->function);
            // Bridges all share one name and are told apart by location; other functions carry
            // their IDs, so vendor 0x8086 with device 0x1533 gives "pci8086,1533".
            const std::string name = function->isBridge()
                                         ? "pci-bridge"
                                         : "pci" + hex(function->vendor) + "," + hex(function->device);
            IORegistryEntry& entry = add(*parent, name, location, "IOPCIDevice",
                                         {{"vendor-id", number(function->vendor)},
                                          {"device-id", number(function->device)},
                                          {"class-code", number(function->classCode)}});
            functions_[function->syspath] = &entry;
            // Children of a bridge go below its IOPP entry, not below the bridge itself. Any other
            // function is its own container, which is where controllers and disks are hung.
            containers_[function->syspath] =
                function->isBridge() ? &add(entry, "IOPP", "", "IOPCI2PCIBridge") : &entry;
        }
    }

    // An empty or unknown syspath gives the platform entry, so a caller always has somewhere to
    // attach.
    IORegistryEntry& containerOf(const std::string& pciSyspath) {
        const auto found = containers_.find(pciSyspath);
        return found == containers_.end() ? *platform_ : *found->second;
    }

    void addSwitches() {
        std::vector<const LinuxThunderboltSwitch*> switches;
        for (const auto& tbSwitch : devices_.switches)
            switches.push_back(&tbSwitch);
        // Within a domain, smaller depths come first, so the upstream switch is in switches_
        // before the ones that hang from it are looked up.
        std::sort(switches.begin(), switches.end(), [](const auto* a, const auto* b) {
            return std::tie(a->domain, a->depth, a->route) < std::tie(b->domain, b->depth, b->route);
        });
        for (const auto* tbSwitch : switches) {
            IORegistryEntry* parent = nullptr;
            if (tbSwitch->depth == 0) {
                parent = &child(containerOf(tbSwitch->controllerSyspath), "IOThunderboltController", "",
                                "IOThunderboltController");
            } else if (const auto* upstream = pairing_.parentOf(*tbSwitch);
                       upstream && switches_.count(upstream->name)) {
                // The route holds one byte for each hop, the first hop lowest. For route 0x301 at
                // depth 2 the shift is 8 bits, which gives port 3 on the upstream switch; that
                // switch, route 0x1 at depth 1, sits on port 1 of the host's.
                const auto port =
                    static_cast<std::int64_t>((tbSwitch->route >> (8 * (tbSwitch->depth - 1))) & 0xff);
                parent = &child(*switches_[upstream->name], "IOThunderboltPort", std::to_string(port),
                                "IOThunderboltPort", {{"Port Number", number(port)}});
            } else {
                // A switch left out never enters switches_, so those hanging from it are left out
                // in turn, each with its own line in the log.
                Diagnostics::log("live registry: Thunderbolt switch " + tbSwitch->name +
                                 " is there without the switch it hangs from; left out");
                continue;
            }
            IORegistryTable properties = {
                {"Device Vendor ID", number(tbSwitch->vendor)},
                {"Device Vendor Name", text(tbSwitch->vendorName)},
                {"Device Model ID", number(tbSwitch->device)},
                {"Device Model Name", text(tbSwitch->deviceName)},
                {"Depth", number(tbSwitch->depth)},
                {"Route String", number(static_cast<std::int64_t>(tbSwitch->route))},
                // False until the user approves the device: the host sets up none of its PCIe before that.
                {"Authorized", flag(tbSwitch->authorized)}};
            if (tbSwitch->uid)
                properties["UID"] = number(*tbSwitch->uid);
            IORegistryEntry& entry =
                add(*parent, "IOThunderboltSwitchType3", hex(static_cast<std::int64_t>(tbSwitch->route)),
                    "IOThunderboltSwitchType3", std::move(properties));
            switches_[tbSwitch->name] = &entry;
            const auto& tunnelled = pairing_.tunnelledFunctions(tbSwitch->name);
            if (tunnelled.empty())
                continue;
            IORegistryEntry& tunnelPort =
                add(entry, "IOThunderboltPort", tunnelPortLocation, "IOThunderboltPort");
            // The functions keep the place their syspath gave them; this path, stored as a
            // property, is what ties them to the switch.
            const std::string link = RegistrySnapshot::pathOf(tunnelPort);
            for (const auto& syspath : tunnelled) {
                // Recorded even when the function has no entry, since isExternal walks the device
                // list and not the tree.
                tunnelledFunctions_.insert(syspath);
                if (auto found = functions_.find(syspath); found != functions_.end())
                    found->second->properties["Thunderbolt Path"] = text(link);
            }
        }
    }

    // External when the disk sits behind a PCIe hot-plug port, a Thunderbolt tunnel or a USB bridge.
    bool isExternal(const LinuxBlockDevice& disk) const {
        if (!disk.usbSyspath.empty())
            return true;
        // Starts at the disk's own function and climbs until a parent is unknown. One hot-plug
        // port or tunnelled function on the way is enough, so a disk several bridges behind a
        // tunnel still counts. Needs addSwitches to have run.
        for (const auto* function = devices_.pciFunction(disk.pciSyspath); function;
             function = devices_.pciFunction(function->parentSyspath)) {
            if (function->hotPlugPort || tunnelledFunctions_.count(function->syspath))
                return true;
        }
        return false;
    }

    void addDisks() {
        for (const auto& disk : devices_.blockDevices) {
            // A size of zero is what a drive without a medium reports; it gets no entry.
            if (!disk.isDisk() || disk.bytes == 0)
                continue;
            const bool startup = devices_.startupDisks.count(disk.name) > 0;
            // USB is tested first, so even a startup disk on USB takes that route. Otherwise a
            // startup disk is shown wherever it sits, while others need a PCI parent and either an
            // ATA port or an external position: an internal NVMe disk that isn't a startup disk is
            // left out.
            if (!disk.usbSyspath.empty())
                addUsbDisk(disk);
            else if (startup || (!disk.pciSyspath.empty() && (disk.ataPort || isExternal(disk))))
                addDiskDriver(disk, startup);
        }
    }

    void addDiskDriver(const LinuxBlockDevice& disk, bool startup) {
        IORegistryEntry* parent = &containerOf(disk.pciSyspath);
        // Without an ATA port, the disk's name keeps several disks on one PCI function apart.
        std::string driverLocation = disk.name;
        if (disk.ataPort) {
            IORegistryEntry& controller = child(*parent, "IOAHCIController", "", "IOAHCIController");
            const auto port = std::to_string(*disk.ataPort);
            parent = &child(controller, "PRT" + port, port, "IOAHCIDevice");
            // One disk to a port; a second one behind a port multiplier keeps its name as location.
            driverLocation = parent->children().empty() ? std::string() : disk.name;
        }
        // A startup disk counts as internal here, even behind a hot-plug port.
        const bool external = !startup && isExternal(disk);
        IORegistryEntry& driver =
            add(*parent, "AppleAHCIDiskDriver", driverLocation, "AppleAHCIDiskDriver",
                {{"Physical Interconnect Location", text(external ? "External" : "Internal")},
                 {"Physical Interconnect", text(disk.ataPort ? "SATA" : "PCI")},
                 {"Model", text(disk.model)},
                 {"Serial Number", text(disk.serial)}});
        IORegistryEntry& device = add(driver, "IOAHCIBlockStorageDevice", "", "IOAHCIBlockStorageDevice");
        addMedia(device, disk, disk.model);
    }

    void addUsbDisk(const LinuxBlockDevice& disk) {
        const LinuxUsbDevice* usb = nullptr;
        for (const auto& candidate : devices_.usbDevices) {
            if (candidate.syspath == disk.usbSyspath)
                usb = &candidate;
        }
        // Without its USB device there is no place to hang the disk, so it is left out.
        if (!usb)
            return;
        IORegistryEntry& host =
            child(containerOf(usb->pciSyspath), "IOUSBHostController", "", "IOUSBHostController");
        // Found again rather than added twice when one USB device offers several disks. They share
        // the device and its mass storage driver, and each gets its own services entry with the
        // disk's name as location.
        IORegistryEntry& device =
            child(host, "IOUSBHostDevice", LiveRegistry::entryName(usb->name, "0"), "IOUSBHostDevice",
                  {{"idVendor", number(usb->vendor)},
                   {"idProduct", number(usb->product)},
                   {"Device Speed", number(LinuxUsbDevice::speedCode(usb->speedMbps))},
                   {"USB Product Name", text(usb->productName)},
                   {"USB Vendor Name", text(usb->manufacturer)}});
        IORegistryEntry& massStorage = child(device, "IOUSBMassStorageDriver", "", "IOUSBMassStorageDriver");
        IORegistryEntry& services =
            add(massStorage, "IOBlockStorageServices", disk.name, "IOBlockStorageServices",
                {{"Device Characteristics",
                  {IORegistryTable{{"Vendor Name", text(disk.vendor)}, {"Product Name", text(disk.model)}}}},
                 {"Protocol Characteristics",
                  {IORegistryTable{{"Physical Interconnect", text("USB")},
                                   {"Physical Interconnect Location", text("External")}}}}});
        addMedia(services, disk, disk.vendor.empty() ? disk.model : disk.vendor + " " + disk.model);
    }

    IORegistryTable mediumProperties(const LinuxBlockDevice& medium, bool whole, bool leaf) const {
        IORegistryTable properties = {{"Whole", flag(whole)},
                                      {"Open", flag(medium.open())},
                                      {"Leaf", flag(leaf)},
                                      {"Size", number(medium.bytes)},
                                      {"BSD Name", text(bsdName(medium))},
                                      {"Content", text(contentOf(medium))}};
        // Present only on RAID members, never as false.
        if (medium.raidMember)
            properties["RAID"] = flag(true);
        return properties;
    }

    void addMedia(IORegistryEntry& device, const LinuxBlockDevice& disk, const std::string& model) {
        IORegistryEntry& driver = add(device, "IOBlockStorageDriver", "", "IOBlockStorageDriver");
        std::vector<const LinuxBlockDevice*> partitions;
        for (const auto& medium : devices_.blockDevices) {
            if (medium.disk == disk.name)
                partitions.push_back(&medium);
        }
        // By number, so partition 10 comes after 2, as it would not in an order by name.
        std::sort(partitions.begin(), partitions.end(),
                  [](const auto* a, const auto* b) { return a->partitionNumber < b->partitionNumber; });
        // A file system on the whole disk shows as one volume below the whole medium, as a partition would.
        const bool wholeVolume = partitions.empty() && !disk.fileSystem.empty() && !disk.raidMember;
        // Leaf means that nothing is shown below: no partitions, no holders and no volume entry of
        // its own.
        const bool leaf = partitions.empty() && disk.holders.empty() && !wholeVolume;
        // An empty model gives " Media", which entryName trims to "Media"; the fallback serves a
        // model that isn't valid UTF-8.
        IORegistryEntry& whole = add(driver, LiveRegistry::entryName(model + " Media", "Media"), "",
                                     "IOMedia", mediumProperties(disk, true, leaf));
        if (wholeVolume) {
            add(whole, LiveRegistry::entryName(disk.label, disk.name), disk.name, "IOMedia",
                mediumProperties(disk, false, disk.holders.empty()));
            return;
        }
        addHolders(whole, disk, 0);
        if (partitions.empty())
            return;
        // Partitions without a known table type are shown under the GUID scheme.
        IORegistryEntry& scheme = disk.partitionTable == "gpt" || disk.partitionTable.empty()
                                      ? add(whole, "IOGUIDPartitionScheme", "", "IOGUIDPartitionScheme")
                                      : add(whole, "IOPartitionScheme", "", "IOPartitionScheme");
        for (const auto* partition : partitions) {
            IORegistryEntry& entry = add(scheme, LiveRegistry::entryName(partition->label, partition->name),
                                         std::to_string(partition->partitionNumber), "IOMedia",
                                         mediumProperties(*partition, false, partition->holders.empty()));
            addHolders(entry, *partition, 0);
        }
    }

    // What a medium holds (device-mapper, RAID) shows below it, so that its volume is found on its disk.
    void addHolders(IORegistryEntry& entry, const LinuxBlockDevice& medium, int depth) {
        // Depth starts at 0, so at most eight levels are added, which also ends the recursion if
        // holders ever formed a loop. A holder that spans several media, such as a RAID over two
        // disks, gets an entry below each of them.
        if (depth >= maxHolderDepth)
            return;
        for (const auto& name : medium.holders) {
            const auto* holder = devices_.blockDevice(name);
            if (!holder)
                continue;
            IORegistryEntry& held =
                add(entry, LiveRegistry::entryName(holder->label, holder->name), holder->name, "IOMedia",
                    mediumProperties(*holder, false, holder->holders.empty()));
            addHolders(held, *holder, depth + 1);
        }
    }

    const LinuxDevices& devices_;
    ThunderboltPairing pairing_;
    std::unique_ptr<IORegistryTree> tree_;
    IORegistryEntry* platform_ = nullptr;
    std::map<std::string, IORegistryEntry*> functions_;  // PCI syspath -> its entry
    // The same entry as in functions_, except for a bridge, where it is the IOPP entry below it.
    std::map<std::string, IORegistryEntry*> containers_; // PCI syspath -> where its children go
    std::map<std::string, IORegistryEntry*> switches_;   // switch name -> its entry
    std::set<std::string> tunnelledFunctions_;
};
} // namespace

std::unique_ptr<IORegistryTree> LiveRegistry::build(const LinuxDevices& devices,
                                                    const std::optional<std::string>& machineModel) {
    return Builder(devices, machineModel).build();
}

std::unique_ptr<IORegistryTree> LiveRegistry::read(const std::optional<std::string>& machineModel) {
    return build(LinuxDevices::read(), machineModel);
}

// The fallback is returned unchanged, neither cleaned nor cut, so it must already be a usable
// name.
std::string LiveRegistry::entryName(const std::string& text, const std::string& fallback) {
    if (!TextEncoding::isValidUtf8(text))
        return fallback;
    std::string name;
    // Only ASCII bytes are replaced, one for one, so multi-byte characters stay whole.
    for (unsigned char c : text)
        name += c == '/' || c == '@' || c < ' ' || c == 0x7f ? '_' : static_cast<char>(c);
    // Only spaces are trimmed. Control characters are underscores by now, so a lone tab gives "_"
    // and not the fallback, while empty or all-space text does give it.
    const auto first = name.find_first_not_of(' ');
    if (first == std::string::npos)
        return fallback;
    name = name.substr(first, name.find_last_not_of(' ') - first + 1);
    if (name.size() > maxNameBytes) {
        // name[cut] is the first byte to go. If it continues a character, the cut moves back to
        // that character's first byte: with a two-byte character at bytes 126 and 127, cut goes
        // from 127 to 126 and the character is dropped whole.
        std::size_t cut = maxNameBytes;
        // Back to the start of a character.
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xc0) == 0x80)
            --cut;
        name.resize(cut);
    }
    return name;
}

// Function 0 is left unsaid: slot 2, function 0 gives "2", and slot 28, function 4 gives "1c,4".
std::string LiveRegistry::pciLocation(int slot, int function) {
    return function == 0 ? hex(slot) : hex(slot) + "," + hex(function);
}
