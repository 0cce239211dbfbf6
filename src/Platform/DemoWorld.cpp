/*
 * Makes up a complete machine for demonstrations: a registry tree of controllers and disks, the
 * mounts that go with it, and folders of sample files standing in for the volumes' contents. The
 * disk tables near the top feed both the registry and the mounts, so device names, volume names
 * and sizes agree between them. build works on a locked world: it first brings the mount folders
 * back to their places, then fills in samples, then writes the plug file, the machine description
 * and the registry. Names, numbers and sample bytes are fixed, so building again leads to the same
 * demo state.
 */
#include "DemoWorld.h"

#include "AtomicFile.h"
#include "DiskLayout.h"
#include "RegistryClasses.h"
#include "RegistryEditing.h"
#include "RegistrySnapshot.h"
#include "World.h"

#include "BuildSettings.h"

#include <cstdlib>
#include <fstream>
#include <vector>

#include <pwd.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
// Has to spell out the names and locations that registry() gives the entries from the platform
// down to the host switch. A change there must be repeated here, or the second enclosure's plug
// names a parent that does not exist.
constexpr const char* hostPortPath = "IOService:/DesktopPro7,1/PCI0@0/RP05@1C,4/IOPP/TBHC@0/"
                                     "IOThunderboltController/IOThunderboltSwitchType3@0";

IORegistryValue text(std::string value) {
    return {std::move(value)};
}
// Keeps integers as std::int64_t, the type DiskLayout looks for when it reads "Size". A size
// stored as another type would count as 0 there.
IORegistryValue number(std::int64_t value) {
    return {value};
}
IORegistryValue flag(bool value) {
    return {value};
}
IORegistryValue table(IORegistryTable value) {
    return {std::move(value)};
}

IORegistryEntry& add(IORegistryEntry& parent, std::string name, std::string location, std::string className,
                     IORegistryTable properties = {}) {
    return RegistryEditing::addChild(parent, std::move(name), std::move(location), std::move(className),
                                     std::move(properties));
}

// The storage stack below a disk's block device: driver, whole medium and, unless the disk is blank, its
// partitions.
void addMedia(IORegistryEntry& device, const std::string& mediaName, const DemoWorld::BayDisk& disk) {
    // Starts the medium as a blank disk: not open and a leaf. DiskLayout::partition flips both
    // flags and reads "Size" and "BSD Name" from this entry, so they must be set before it is
    // called.
    IORegistryEntry& driver = add(device, "IOBlockStorageDriver", "", "IOBlockStorageDriver");
    IORegistryEntry& whole = add(driver, mediaName + " Media", "", "IOMedia",
                                 {{"Whole", flag(true)},
                                  {"Open", flag(false)},
                                  {"Leaf", flag(true)},
                                  {"Size", number(disk.diskBytes)},
                                  {"BSD Name", text(disk.bsdName)},
                                  {"Removable", flag(false)}});
    if (disk.volume)
        DiskLayout::partition(whole, *disk.volume, DiskLayout::hfsContent);
}

// Builds the chain from the controller through port and driver to the medium. The driver's "Model"
// and "Serial Number" keep the padding blanks of the tables, while the medium's name uses the
// trimmed model: "  Internal SSD 1TB  " gives "Internal SSD 1TB Media".
void addSataDisk(IORegistryEntry& controller, const std::string& interconnect,
                 const DemoWorld::BayDisk& disk) {
    IORegistryEntry& ahci = add(controller, "IOAHCIController", "", "IOAHCIController");
    IORegistryEntry& port = add(ahci, "PRT0", "0", "IOAHCIDevice");
    IORegistryEntry& driver = add(port, "AppleAHCIDiskDriver", "", "AppleAHCIDiskDriver",
                                  {{"Physical Interconnect Location", text(interconnect)},
                                   {"Physical Interconnect", text("SATA")},
                                   {"Model", text(disk.model)},
                                   {"Serial Number", text(disk.serial)}});
    IORegistryEntry& device = add(driver, "IOAHCIBlockStorageDevice", "", "IOAHCIBlockStorageDevice");
    std::string mediaName = disk.model;
    while (!mediaName.empty() && mediaName.front() == ' ')
        mediaName.erase(0, 1);
    while (!mediaName.empty() && mediaName.back() == ' ')
        mediaName.pop_back();
    addMedia(device, mediaName, disk);
}

DemoWorld::BayDisk bayDisk(std::string model, std::string serial, std::string bsd, std::int64_t bytes,
                           std::optional<std::string> volume) {
    return {std::move(model), std::move(serial), std::move(bsd), bytes, std::move(volume)};
}

const DemoWorld::BayDisk internalDisk =
    bayDisk("  Internal SSD 1TB  ", "  S4EVNX0R100231 ", "disk0", 1000555581440, "Startup");
// Model and serial stay empty because addSataDisk, which reads them, is not used for this disk.
// registry() writes its vendor and product names into the USB entries instead.
const DemoWorld::BayDisk usbDisk = bayDisk("", "", "disk2", 500107862016, "Travel");
// The index is the bay number, which enclosure() turns into the location of the bay's bridge. A
// disk without a volume is blank but present; nullopt is a bay with no disk in it.
const std::array<std::optional<DemoWorld::BayDisk>, 4> demoBays = {
    bayDisk("Harrow HD4000-NAS                       ", "    HR4K-7Q2P1X9A", "disk4", 4000787030016, "Media"),
    bayDisk("Meridian MD2000-DT                      ", "        MD2A3KQF", "disk5", 2000398934016, "Alpha"),
    bayDisk("Flash Module 64M                        ", "  FM64-000917", "disk6", 67108864, "Beta"),
    bayDisk("Harrow HD1000-DT                        ", "    HR1K-6Y7LR0F3", "disk7", 1000204886016,
            std::nullopt),
};
// The disk names must not occur in the first enclosure or on the host, since both enclosures can
// be in the registry at once and mounts find their disk by this name.
const std::array<std::optional<DemoWorld::BayDisk>, 4> secondBays = {
    bayDisk("Meridian MD4000-NAS                     ", "        MD9B1XCD", "disk9", 4000787030016, "Gamma"),
    bayDisk("Harrow HD2000-NAS                       ", "    HR2K-32D81K7A", "disk10", 2000398934016,
            std::nullopt),
    std::nullopt,
    std::nullopt,
};

// Deterministic sample content, so that copies can be compared byte for byte.
void fillSample(std::vector<char>& buffer, std::uint64_t seed) {
    // The added 1 gives seed 0 a state of 1. A state of 0 would stay 0 through all three shifts
    // and fill the buffer with zeros.
    std::uint64_t state = seed * 0x9E3779B97F4A7C15ULL + 1;
    for (char& byte : buffer) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        byte = static_cast<char>(state >> 24);
    }
}

// The path is relative to the volume's or home folder. The byte count is also how writeSample
// recognises a file that is already in place, so it has to be exact.
struct SampleFile {
    std::string path;
    std::uint64_t bytes;
    bool textual;
};

// The order of this list matters: writeSamples takes each file's seed from its position. An entry
// put in the middle changes the bytes generated for the binary files after it, while files already
// on disk with the right size keep their old ones.
std::vector<SampleFile> mediaSamples() {
    std::vector<SampleFile> files;
    const char* albums[] = {"Trip 2024", "Garden", "Birthday", "Harbour at Night"};
    for (int album = 0; album < 4; ++album) {
        for (int i = 1; i <= 50; ++i) {
            char name[32];
            // Numbers start anew at each hundred, so album 2 runs from IMG_0201 to IMG_0250 and no
            // name repeats across albums. The remainder spreads the sizes without randomness: for
            // album 2 and i = 50, 150 * 7919 = 1187850 leaves 87850, so the file has 127850 bytes.
            std::snprintf(name, sizeof name, "IMG_%04d.jpg", album * 100 + i);
            files.push_back({std::string("Photos/") + albums[album] + "/" + name,
                             40000 + static_cast<std::uint64_t>((album * 50 + i) * 7919 % 220000), false});
        }
    }
    for (int i = 1; i <= 80; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "note-%03d.txt", i);
        files.push_back({std::string("Documents/Notes/") + name,
                         1000 + static_cast<std::uint64_t>(i * 241 % 19000), true});
    }
    files.push_back({"Documents/Résumé draft.txt", 4200, true});
    for (int i = 1; i <= 20; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "track-%02d.wav", i);
        files.push_back({std::string("Audio/Session/") + name,
                         300000 + static_cast<std::uint64_t>(i * 30011 % 600000), false});
    }
    // The clips take 46 MiB, or 48234496 bytes. With at least 40000 bytes for each of the 200
    // photos and 300000 for each of the 20 tracks, the set exceeds 62 MB, while Beta's data
    // partition has 58695680 bytes. Smaller samples could make Media fit on Beta.
    files.push_back({"Video/clip-1.mov", 8u << 20, false});
    files.push_back({"Video/clip-2.mov", 10u << 20, false});
    files.push_back({"Video/clip-3.mov", 12u << 20, false});
    files.push_back({"Video/Raw/clip-4.mov", 16u << 20, false});
    return files;
}

Failure writeSample(const fs::path& file, const SampleFile& sample, std::uint64_t seed) {
    std::error_code error;
    // symlink_status does not follow links, so a link in the file's place is not taken for the
    // sample. A regular file of the right size is kept without a look at its content; one of
    // another size is written anew.
    if (fs::is_regular_file(fs::symlink_status(file, error)) && fs::file_size(file, error) == sample.bytes)
        return std::nullopt;
    if (fs::exists(fs::symlink_status(file, error)) && !fs::is_regular_file(fs::symlink_status(file, error)))
        return "cannot write the sample file " + file.string() + ": something else is in its place";
    // An error here needs no check of its own: the stream then fails to open, the writes do
    // nothing and the test after close reports it.
    fs::create_directories(file.parent_path(), error);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    // At most 1 MiB is held in memory at a time. For an empty sample the chunk is empty too and
    // the loop does not run.
    std::vector<char> chunk(std::min<std::uint64_t>(sample.bytes, 1 << 20));
    std::uint64_t left = sample.bytes;
    for (std::uint64_t part = 0; left > 0; ++part) {
        if (sample.textual) {
            const std::string line = "Line of a sample note, written for the demo machine.\n";
            for (std::size_t i = 0; i < chunk.size(); ++i)
                chunk[i] = line[i % line.size()];
        } else {
            // The factor keeps the seeds of different files apart as long as a file has at most
            // 1000 parts; the largest sample, 16 MiB, has 16.
            fillSample(chunk, seed * 1000 + part);
        }
        const std::uint64_t size = std::min<std::uint64_t>(left, chunk.size());
        out.write(chunk.data(), static_cast<std::streamsize>(size));
        left -= size;
    }
    // Closing flushes what is still buffered, so a full disk may show only now. The stream is
    // tested afterwards for that reason.
    out.close();
    if (!out)
        return "cannot write the sample file " + file.string();
    return std::nullopt;
}

Failure writeSamples(const World& world, const std::string& folder, const std::vector<SampleFile>& samples) {
    std::uint64_t seed = 1;
    for (const SampleFile& sample : samples) {
        auto file = world.inside(fs::path(folder) / sample.path);
        if (!file)
            return file.error();
        // The seed advances even when the file is kept, so a single missing file is made again
        // with the same bytes as before.
        if (auto error = writeSample(file.value(), sample, seed++))
            return error;
    }
    return std::nullopt;
}

// The folders of the mounts of an earlier state of the world come back to where the demo expects them.
Failure restoreMounts(const World& world, const MachineDescription& demo) {
    // Nothing to load means there is no earlier state; the loop below then just brings the demo's
    // mounts online.
    auto old = world.loadMachine();
    if (old) {
        for (const MountEntry& before : old->mounts) {
            // Mounts the demo does not start with, such as Gamma from the second enclosure, are
            // taken offline before the demo's own are handled.
            if (!before.isStartup() && !demo.mountOf(before.device)) {
                if (auto error = world.takeOffline(before))
                    return error;
            }
        }
    }
    for (const MountEntry& mount : demo.mounts) {
        if (mount.isStartup())
            continue;
        auto target = world.mountFolder(mount);
        if (!target)
            return target.error();
        std::error_code error;
        const MountEntry* before = old ? old->mountOf(mount.device) : nullptr;
        // The same device under another directory is a renamed volume: if /dev/disk4s2 was last at
        // Volumes/Films, that folder moves back to Volumes/Media with everything in it. When
        // something already stands at the target, even a dangling link, nothing is moved over it.
        if (before && !before->isStartup() && before->directory != mount.directory &&
            !fs::exists(fs::symlink_status(target.value(), error))) {
            auto from = world.mountFolder(*before);
            if (!from)
                return from.error();
            if (fs::is_directory(fs::symlink_status(from.value(), error))) {
                if (auto movable = world.checkMovable(*before))
                    return movable;
                fs::rename(from.value(), target.value(), error);
                if (error)
                    return "cannot move " + from.value().string() + " back to " + target.value().string() +
                           ": " + error.message();
            }
        }
        // Reached for moved, unmoved and new volumes alike, and only after the rename, so that the
        // folder is looked for in its final place.
        if (auto error = world.bringOnline(mount))
            return error;
    }
    return std::nullopt;
}
} // namespace

// Port 2 of the host switch, which registry() leaves without children; port 1 carries the first
// enclosure.
std::string DemoWorld::freeHostPortPath() {
    return std::string(hostPortPath) + "/IOThunderboltPort@2";
}

// The returned switch is not attached to anything, and the caller takes ownership. It has to be
// hung under the entry that parentPath names, because that path is written into the "Thunderbolt
// Path" property and is not corrected later.
std::unique_ptr<IORegistryEntry> DemoWorld::enclosure(const std::string& parentPath,
                                                      const std::string& location, std::int64_t uid,
                                                      int depth, int modelID, const std::string& modelName,
                                                      const std::array<std::optional<BayDisk>, 4>& bays) {
    auto tbSwitch = std::make_unique<IORegistryEntry>();
    tbSwitch->name = "IOThunderboltSwitchType3";
    tbSwitch->location = location;
    tbSwitch->className = "IOThunderboltSwitchType3";
    tbSwitch->properties = {{"Device Vendor ID", number(BuildSettings::tbVendorID)},
                            {"Device Vendor Name", text("Ulvane")},
                            {"Device Model ID", number(modelID)},
                            {"Device Model Name", text(modelName)},
                            {"UID", number(uid)},
                            {"Depth", number(depth)},
                            {"Route String", number(std::stoll(location))},
                            {"Max Port Number", number(3)}};
    const std::string switchPath = parentPath + "/IOThunderboltSwitchType3@" + location;
    add(*tbSwitch, "IOThunderboltPort", "1", "IOThunderboltPort", {{"Port Number", number(1)}});
    IORegistryEntry& pciePort =
        add(*tbSwitch, "IOThunderboltPort", "3", "IOThunderboltPort", {{"Port Number", number(3)}});
    // Ties the PCI side to the Thunderbolt side: the property names port 3 of this very switch,
    // the one this bridge hangs under. Port number, location and path have to change together.
    IORegistryEntry& upstream = add(pciePort, "UPSB", "0", "IOPCIDevice",
                                    {{"Thunderbolt Path", text(switchPath + "/IOThunderboltPort@3")},
                                     {"vendor-id", number(0x8086)},
                                     {"device-id", number(0x15d3)}});
    IORegistryEntry& upstreamBridge = add(upstream, "IOPP", "", "IOPCI2PCIBridge");
    // An empty bay still gets its bridge and bridge driver, so each bay can be found by its
    // location. The SATA controller appears only with a disk, blank or not.
    for (std::size_t bay = 0; bay < bays.size(); ++bay) {
        IORegistryEntry& bridge = add(upstreamBridge, "pci-bridge", std::to_string(bay), "IOPCIDevice");
        IORegistryEntry& bridgeDriver = add(bridge, "IOPP", "", "IOPCI2PCIBridge");
        if (!bays[bay])
            continue;
        IORegistryEntry& controller = add(bridgeDriver, "pci1b21,612", "0", "IOPCIDevice",
                                          {{"vendor-id", number(0x1b21)}, {"device-id", number(0x612)}});
        addSataDisk(controller, "External", *bays[bay]);
    }
    return tbSwitch;
}

// Parents are added before their children, as each call needs the entry it hangs the new one on.
// The tree then holds the startup disk on SATA, the portable disk on USB and the first enclosure
// behind Thunderbolt.
std::unique_ptr<IORegistryTree> DemoWorld::registry() {
    auto tree = std::make_unique<IORegistryTree>();
    tree->superclassOf = RegistryClasses::standard();
    tree->root = std::make_unique<IORegistryEntry>();
    tree->root->name = "Root";
    tree->root->className = "IORegistryEntry";
    IORegistryEntry& platform =
        add(*tree->root, machineModel, "", "IOPlatformExpertDevice", {{"model", text(machineModel)}});
    IORegistryEntry& pci = add(platform, "PCI0", "0", "PCIRootBridge");

    IORegistryEntry& sata = add(pci, "SATA", "1F,2", "IOPCIDevice", {{"vendor-id", number(0x8086)}});
    addSataDisk(sata, "Internal", internalDisk);

    IORegistryEntry& xhci = add(pci, "XHC1", "14", "IOPCIDevice", {{"vendor-id", number(0x8086)}});
    IORegistryEntry& usbHost = add(xhci, "USB3Controller", "", "IOUSBHostController");
    IORegistryEntry& usbDevice = add(usbHost, "Portable SSD", "14100000", "IOUSBHostDevice",
                                     {{"idVendor", number(BuildSettings::ulvaneUSBVendorID)},
                                      {"idProduct", number(0x1001)},
                                      {"Device Speed", number(3)},
                                      {"USB Product Name", text("Portable SSD")},
                                      {"USB Vendor Name", text("Ulvane")}});
    IORegistryEntry& massStorage = add(usbDevice, "IOUSBMassStorageDriver", "", "IOUSBMassStorageDriver");
    IORegistryEntry& services =
        add(massStorage, "IOBlockStorageServices", "", "IOBlockStorageServices",
            {{"Device Characteristics",
              table({{"Vendor Name", text("Ulvane  ")}, {"Product Name", text(" Portable SSD")}})},
             {"Protocol Characteristics", table({{"Physical Interconnect", text("USB")},
                                                 {"Physical Interconnect Location", text("External")}})}});
    // The USB stack has no AHCI driver, so the medium goes straight under the storage services,
    // with its name given here in full.
    addMedia(services, "Ulvane Portable SSD", usbDisk);

    IORegistryEntry& rootPort = add(pci, "RP05", "1C,4", "IOPCIDevice", {{"vendor-id", number(0x8086)}});
    IORegistryEntry& rootBridge = add(rootPort, "IOPP", "", "IOPCI2PCIBridge");
    IORegistryEntry& hostController =
        add(rootBridge, "TBHC", "0", "IOPCIDevice", {{"vendor-id", number(0x8086)}});
    IORegistryEntry& tbController =
        add(hostController, "IOThunderboltController", "", "IOThunderboltController");
    IORegistryEntry& hostSwitch =
        add(tbController, "IOThunderboltSwitchType3", "0", "IOThunderboltSwitchType3",
            {{"Device Vendor ID", number(0x8086)},
             {"Device Vendor Name", text("Host")},
             {"Device Model ID", number(0x15eb)},
             {"Device Model Name", text("Thunderbolt Host Controller")},
             {"UID", number(0x10001)},
             {"Depth", number(0)},
             {"Route String", number(0)}});
    IORegistryEntry& hostPort = add(hostSwitch, "IOThunderboltPort", "1", "IOThunderboltPort");
    add(hostSwitch, "IOThunderboltPort", "2", "IOThunderboltPort");
    // The parent path is read from the finished part of the tree, so the port must already be
    // attached when this runs.
    hostPort.addChild(enclosure(RegistrySnapshot::pathOf(hostPort), "1", 0x5A170001, 1,
                                BuildSettings::enclosureModelIDs[0], "Ulvane Quad Bay", demoBays));
    return tree;
}

// Mount sizes count 512-byte blocks and come from the same function as the partition sizes in the
// registry. For the 67108864-byte disk in Slot-C that is 58695680 / 512 = 114640. Blank disks get
// no mount, and "s2" is the data partition's suffix in DiskLayout.
MachineDescription DemoWorld::machine(const std::string& loginName) {
    MachineDescription machine;
    machine.loginName = loginName;
    machine.machineModel = machineModel;
    machine.mounts.push_back({"/dev/disk0s2", "/", DiskLayout::dataBytesFor(internalDisk.diskBytes) / 512});
    for (const auto& bay : demoBays) {
        if (bay && bay->volume)
            machine.mounts.push_back({"/dev/" + bay->bsdName + "s2", "Volumes/" + *bay->volume,
                                      DiskLayout::dataBytesFor(bay->diskBytes) / 512});
    }
    machine.mounts.push_back(
        {"/dev/disk2s2", "Volumes/Travel", DiskLayout::dataBytesFor(usbDisk.diskBytes) / 512});
    return machine;
}

// Only bay 0 holds a volume, so there is one mount; bay 1 is blank and the others are empty. The
// mount line reads secondBays[0] without a test and repeats its names, so it has to follow changes
// to that table.
WorldPlug::Plug DemoWorld::secondEnclosure() {
    WorldPlug::Plug plug;
    plug.parentPath = freeHostPortPath();
    plug.entry = enclosure(plug.parentPath, "2", 0x5A170002, 1, BuildSettings::enclosureModelIDs[2],
                           "Ulvane Quad Bay II", secondBays);
    plug.mounts.push_back(
        {"/dev/disk9s2", "Volumes/Gamma", DiskLayout::dataBytesFor(secondBays[0]->diskBytes) / 512});
    return plug;
}

fs::path DemoWorld::defaultFolder() {
    fs::path dataHome;
    const char* xdgDataHome = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    if (xdgDataHome && fs::path(xdgDataHome).is_absolute())
        dataHome = xdgDataHome;
    else if (home && *home)
        dataHome = fs::path(home) / ".local/share";
    else if (const passwd* entry = ::getpwuid(::getuid()))
        dataHome = fs::path(entry->pw_dir) / ".local/share";
    return dataHome / "ulvane-tessaro" / "demo-world";
}

Failure DemoWorld::build(const fs::path& folder, const std::string& loginName) {
    // Comes before the disk is touched, because the name becomes a folder under Users.
    if (auto error = MachineDescription::checkFolderName(loginName))
        return "login name: " + *error;
    std::error_code error;
    auto world = World::openToWrite(folder, "build the demo world");
    if (!world)
        return world.error();
    // Kept in a local variable until build returns, so it covers all the writes below.
    auto lock = WorldLock::acquire(world.value());
    if (!lock)
        return lock.error();

    const MachineDescription demo = machine(loginName);
    // Has to run before the samples are written. Otherwise a new Volumes/Media would already stand
    // in the way, a renamed volume's folder could not move back, and its files would exist twice.
    if (auto failure = restoreMounts(world.value(), demo))
        return failure;
    for (const char* relative : {"Users", "Plugs"}) {
        auto made = world->inside(relative);
        if (!made)
            return made.error();
        fs::create_directories(made.value(), error);
    }
    auto documents = world->inside(fs::path("Users") / loginName / "Documents");
    if (!documents)
        return documents.error();
    fs::create_directories(documents.value(), error);
    if (error)
        return "cannot create " + documents.value().string() + ": " + error.message();

    // Beta gets no samples, and Slot-D has no volume to put them in. Each call numbers its seeds
    // from 1 again, so changing one volume's list leaves the content of the others alone.
    if (auto failure = writeSamples(world.value(), "Volumes/Media", mediaSamples()))
        return failure;
    if (auto failure =
            writeSamples(world.value(), "Volumes/Alpha",
                         {{"Old Backup/inventory.txt", 12000, true}, {"Old Backup/scan.pdf", 180000, false}}))
        return failure;
    std::vector<SampleFile> travel;
    for (int i = 1; i <= 12; ++i)
        travel.push_back(
            {"Trip Notes/day-" + std::to_string(i) + ".txt", 2000u + static_cast<unsigned>(i) * 150, true});
    if (auto failure = writeSamples(world.value(), "Volumes/Travel", travel))
        return failure;
    std::vector<SampleFile> home = {{"Desktop/Read me.txt", 900, true}};
    for (int i = 1; i <= 6; ++i)
        home.push_back({"Pictures/holiday-" + std::to_string(i) + ".jpg",
                        150000u + static_cast<unsigned>(i) * 9000, false});
    if (auto failure = writeSamples(world.value(), "Users/" + loginName, home))
        return failure;

    auto plugFile = world->inside(secondEnclosurePlug);
    if (!plugFile)
        return plugFile.error();
    if (auto failure = AtomicFile::write(plugFile.value(), WorldPlug::format(secondEnclosure())))
        return failure;
    // The descriptions follow once all sample files are in place. After an earlier failure build
    // can simply run again, since finished samples are recognised by their size and skipped.
    if (auto failure = world->saveMachine(demo))
        return failure;
    return world->saveRegistry(*registry());
}
