/*
 * Takes a snapshot of the PCI functions, Thunderbolt switches, block devices and USB devices of a
 * running Linux system. Each reader lists or opens devices through libudev, parses their sysfs
 * attributes and appends plain records to one LinuxDevices value; records refer to each other by
 * syspath or name, not by pointer. A device that vanishes or lacks a required value is logged and
 * left out, and the rest is still read. The order matters: hot-plug marking needs the PCI list,
 * USB reading needs the block list, and the startup disks are worked out last from the finished
 * block list and the mount table.
 */
#include "LinuxDevices.h"

#include "LiveMounts.h"

#include "System/Diagnostics.h"
#include "System/TextEncoding.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <cstring>
#include <memory>

#include <blkid/blkid.h>
#include <dirent.h>
#include <libudev.h>
#include <sys/stat.h>

namespace {
// Longest part of a device-supplied value, in bytes, that goes into a diagnostic.
constexpr std::size_t quotedPrefix = 64;
// Written in upper case; partition types pass through upperCase before they are compared with it.
constexpr const char* efiPartitionType = "C12A7328-F81F-11D2-BA4B-00A0C93EC93B";

// One deleter for the three libudev handle types. Each handle holds a reference that must be
// dropped exactly once, which the unique_ptr aliases take care of on every return path.
struct UdevFree {
    void operator()(udev* handle) const { udev_unref(handle); }
    void operator()(udev_device* device) const { udev_device_unref(device); }
    void operator()(udev_enumerate* enumerate) const { udev_enumerate_unref(enumerate); }
};
using UdevHandle = std::unique_ptr<udev, UdevFree>;
using UdevDevice = std::unique_ptr<udev_device, UdevFree>;

// Cuts before quoting, so the limit applies to the raw bytes and escapes added by the quoting may
// make the result longer.
std::string quoted(const std::string& value) {
    return TextEncoding::quotedForDisplay(value.substr(0, quotedPrefix));
}

// Text of nothing but blanks gives an empty string. For " ab\n" first is 1 and the last match is
// 2, so the length is 2 - 1 + 1 = 2.
std::string trim(std::string text) {
    const auto first = text.find_first_not_of(" \t\n");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\n") - first + 1);
}

// Accepts a number only if it fills the whole text after trimming: "0x8086" in base 16 gives
// 32902, while "12ab" in base 10, an empty text and a value beyond 64 bits give nothing. The
// prefix is removed by hand because from_chars does not understand "0x".
std::optional<std::int64_t> parseNumber(std::string text, int base) {
    text = trim(std::move(text));
    if (base == 16 && text.rfind("0x", 0) == 0)
        text.erase(0, 2);
    std::int64_t value = 0;
    const auto* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value, base);
    if (text.empty() || error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

// Reads the device's attributes and properties and says once per device what could not be read.
class DeviceReader {
public:
    // Borrows the device without taking a reference, so the reader must not outlive the handle it
    // was made from.
    DeviceReader(udev_device* device, std::string what) : device_(device), what_(std::move(what)) {}

    std::optional<std::string> attribute(const char* name) const {
        const char* value = udev_device_get_sysattr_value(device_, name);
        if (!value)
            return std::nullopt;
        return std::string(value);
    }
    // An attribute that must be there; its absence is reported.
    std::optional<std::string> required(const char* name) {
        auto value = attribute(name);
        if (!value)
            complain(std::string("cannot read ") + name);
        return value;
    }
    // Either failure is logged once: a missing attribute by required(), a malformed one here.
    // Callers can therefore skip the device without a message of their own.
    std::optional<std::int64_t> requiredNumber(const char* name, int base) {
        auto text = required(name);
        if (!text)
            return std::nullopt;
        auto number = parseNumber(*text, base);
        if (!number)
            complain(std::string(name) + " is not a number: " + quoted(*text));
        return number;
    }
    // An absent property and an empty one look the same to the caller, which lets fallbacks test
    // for empty() alone.
    std::string property(const char* name) const {
        const char* value = udev_device_get_property_value(device_, name);
        return value ? std::string(value) : std::string();
    }
    void complain(const std::string& problem) {
        Diagnostics::log("live registry: " + what_ + ": " + problem);
    }

private:
    udev_device* device_;
    std::string what_;
};

// The device at path, or an empty handle (with a diagnostic) when it went away since it was listed.
UdevDevice openDevice(udev* context, const std::string& path, const char* what) {
    // Takes a new reference that the returned handle releases. The path came from an earlier
    // listing, so the device may have been unplugged since.
    UdevDevice device(udev_device_new_from_syspath(context, path.c_str()));
    if (!device)
        Diagnostics::log(std::string("live registry: the ") + what + " " + quoted(path) +
                         " went away while reading");
    return device;
}

// Returns the syspaths of a subsystem. They are copied into strings because the list entries
// belong to the scan and go away with it, and sorted so that the same devices come out in the same
// order on every read.
std::vector<std::string> enumerate(udev* context, const char* subsystem) {
    std::vector<std::string> paths;
    std::unique_ptr<udev_enumerate, UdevFree> scan(udev_enumerate_new(context));
    if (!scan)
        return paths;
    udev_enumerate_add_match_subsystem(scan.get(), subsystem);
    udev_enumerate_scan_devices(scan.get());
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(scan.get())) {
        paths.emplace_back(udev_list_entry_get_name(entry));
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

// A folder that cannot be opened gives an empty list, so a device without a holders or slaves
// folder simply has none. Sorting is needed because readdir promises no order.
std::vector<std::string> directoryNames(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* directory = opendir(folder.c_str())) {
        while (dirent* entry = readdir(directory)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        closedir(directory);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Accepts null, which a parent lookup returns when there is no such ancestor; the result is then
// empty.
std::string syspathOf(udev_device* device) {
    const char* path = device ? udev_device_get_syspath(device) : nullptr;
    return path ? std::string(path) : std::string();
}

std::string parentSyspath(udev_device* device, const char* subsystem, const char* type) {
    // The parent belongs to the child and must not be freed.
    return syspathOf(udev_device_get_parent_with_subsystem_devtype(device, subsystem, type));
}

// Fills one record per PCI function. The required values are all read before the record is judged,
// so one pass reports everything that is wrong with a device and not just the first problem.
void readPci(udev* context, LinuxDevices& devices) {
    for (const auto& path : enumerate(context, "pci")) {
        UdevDevice device = openDevice(context, path, "PCI function");
        if (!device)
            continue;
        LinuxPciFunction function;
        function.syspath = path;
        function.address = udev_device_get_sysname(device.get());
        DeviceReader reader(device.get(), "PCI function " + quoted(function.address));
        const auto vendor = reader.requiredNumber("vendor", 16);
        const auto model = reader.requiredNumber("device", 16);
        const auto classCode = reader.requiredNumber("class", 16);
        // "DDDD:BB:SS.F"
        const auto dot = function.address.rfind('.');
        // For "0000:00:1f.2" the last colon is at 7 and the dot at 10, so the slot is "1f" = 31
        // and the function is 2. A dot before the last colon would make the length below
        // meaningless, hence the order test.
        const auto colon = function.address.rfind(':');
        const auto slot = colon == std::string::npos || dot == std::string::npos || dot < colon
                              ? std::nullopt
                              : parseNumber(function.address.substr(colon + 1, dot - colon - 1), 16);
        const auto number =
            dot == std::string::npos ? std::nullopt : parseNumber(function.address.substr(dot + 1), 16);
        if (!slot || !number)
            reader.complain("the address is not of the form domain:bus:slot.function");
        if (!vendor || !model || !classCode || !slot || !number)
            continue;
        function.vendor = *vendor;
        function.device = *model;
        function.classCode = static_cast<std::uint32_t>(*classCode);
        function.slot = static_cast<int>(*slot);
        function.function = static_cast<int>(*number);
        // Empty for a function directly on a root bus, since the nearest PCI ancestor does not
        // exist there.
        function.parentSyspath = parentSyspath(device.get(), "pci", nullptr);
        // The root bus is the first path component below the prefix:
        // "/sys/devices/pci0000:00/0000:00:1c.0" gives "pci0000:00". For a path outside the prefix
        // rootBus keeps its default.
        const std::string prefix = "/sys/devices/";
        if (path.rfind(prefix, 0) == 0)
            function.rootBus = path.substr(prefix.size(), path.find('/', prefix.size()) - prefix.size());
        devices.pciFunctions.push_back(std::move(function));
    }
}

// PCIe port services are named "<address>:pcieNNN"; the low byte of NNN is the service, 0x04 hot-plug.
void markHotPlugPorts(udev* context, LinuxDevices& devices) {
    // Works on the functions already collected, so it must run after readPci. A service named
    // "0000:00:1c.0:pcie204" parses as 0x204, whose low byte is 0x04.
    for (const auto& path : enumerate(context, "pci_express")) {
        const auto name = path.substr(path.rfind('/') + 1);
        const auto marker = name.rfind(":pcie");
        if (marker == std::string::npos)
            continue;
        const auto service = parseNumber(name.substr(marker + 5), 16);
        if (!service || (*service & 0xff) != 0x04)
            continue;
        // The service's folder lies directly inside that of its port, so dropping the last
        // component gives the syspath of the PCI function to mark.
        const auto port = path.substr(0, path.rfind('/'));
        for (auto& function : devices.pciFunctions) {
            if (function.syspath == port)
                function.hotPlugPort = function.isBridge();
        }
    }
}

// Collects the switches of the Thunderbolt subsystem. Vendor and device numbers are required for a
// record; a missing or malformed unique_id is only reported, and the switch is kept without a uid.
void readThunderbolt(udev* context, LinuxDevices& devices) {
    for (const auto& path : enumerate(context, "thunderbolt")) {
        UdevDevice device = openDevice(context, path, "Thunderbolt device");
        if (!device)
            continue;
        // The subsystem also lists entries that are not switches, such as domains; the device type
        // tells them apart.
        const char* type = udev_device_get_devtype(device.get());
        if (!type || std::string(type) != "thunderbolt_device")
            continue;
        LinuxThunderboltSwitch tbSwitch;
        tbSwitch.syspath = path;
        tbSwitch.name = udev_device_get_sysname(device.get());
        DeviceReader reader(device.get(), "Thunderbolt switch " + quoted(tbSwitch.name));
        if (!LinuxThunderboltSwitch::parseName(tbSwitch.name, tbSwitch.domain, tbSwitch.route,
                                               tbSwitch.depth)) {
            reader.complain("the name is not of the form domain-route");
            continue;
        }
        const auto vendor = reader.requiredNumber("vendor", 16);
        const auto model = reader.requiredNumber("device", 16);
        if (!vendor || !model)
            continue;
        tbSwitch.vendor = *vendor;
        tbSwitch.device = *model;
        tbSwitch.vendorName = trim(reader.attribute("vendor_name").value_or(""));
        tbSwitch.deviceName = trim(reader.attribute("device_name").value_or(""));
        if (const auto uniqueId = reader.required("unique_id")) {
            tbSwitch.uid = LinuxThunderboltSwitch::uidOf(trim(*uniqueId));
            if (!tbSwitch.uid)
                reader.complain("unique_id is not a UUID: " + quoted(*uniqueId));
        }
        // The host's own switch has no authorized attribute: its PCIe is always there.
        const auto authorized = reader.attribute("authorized");
        // For a switch further out, a missing or unreadable attribute counts as not authorized.
        tbSwitch.authorized =
            tbSwitch.depth == 0 || (authorized && parseNumber(*authorized, 10).value_or(0) > 0);
        // The nearest PCI ancestor, which ties the switch to a record of the PCI list through its
        // syspath.
        tbSwitch.controllerSyspath = parentSyspath(device.get(), "pci", nullptr);
        devices.switches.push_back(std::move(tbSwitch));
    }
}

// The first ata_device below an ATA port, for its cached IDENTIFY data.
std::optional<std::string> identifyData(const std::string& ataPortPath) {
    // Walks paths of the form ata1/link1/dev1.0/ata_device/dev1.0/id. A file that cannot be opened
    // is passed over and the next device is tried; nothing is returned when none opens.
    for (const auto& link : directoryNames(ataPortPath)) {
        if (link.rfind("link", 0) != 0)
            continue;
        for (const auto& dev : directoryNames(ataPortPath + "/" + link)) {
            if (dev.rfind("dev", 0) != 0)
                continue;
            const std::string file = ataPortPath + "/" + link + "/" + dev + "/ata_device/" + dev + "/id";
            if (FILE* stream = std::fopen(file.c_str(), "r")) {
                std::string text;
                char buffer[4096];
                for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, stream)) > 0;)
                    text.append(buffer, got);
                std::fclose(stream);
                return text;
            }
        }
    }
    return std::nullopt;
}

// Finds the ATA port from the disk's syspath and returns its number counted from zero. On the way
// it hands back the path of the port folder, which the caller needs for the IDENTIFY data; that
// path stays empty for a disk that is not behind an ATA port.
std::optional<int> ataPortOf(udev* context, const LinuxBlockDevice& disk, std::string& ataPortPath) {
    const auto start = disk.syspath.find("/ata");
    if (start == std::string::npos)
        return std::nullopt;
    const auto stop = disk.syspath.find('/', start + 1);
    const std::string port = disk.syspath.substr(start + 1, stop - start - 1);
    // "/ata" may also begin some other folder name, so only "ata" followed by digits is taken as a
    // port.
    if (port.size() <= 3 || port.find_first_not_of("0123456789", 3) != std::string::npos)
        return std::nullopt;
    // Set before the port device is opened, so the IDENTIFY data can still be looked up when the
    // port number cannot be read.
    ataPortPath = disk.syspath.substr(0, stop);
    UdevDevice device(udev_device_new_from_syspath(context, (ataPortPath + "/ata_port/" + port).c_str()));
    if (!device) {
        Diagnostics::log("live registry: disk " + quoted(disk.name) + ": cannot read its ATA port " +
                         quoted(port));
        return std::nullopt;
    }
    DeviceReader reader(device.get(), "ATA port " + quoted(port));
    const auto number = reader.requiredNumber("port_no", 10);
    if (!number || *number < 1)
        return std::nullopt;
    // port_no counts from 1, so ata port_no 1 becomes 0; smaller values were turned away above.
    return static_cast<int>(*number - 1);
}

std::string upperCase(std::string text) {
    // The unsigned char parameter matters: toupper is undefined for negative values, which a plain
    // char may hold for bytes above 0x7f.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// Partition table or file system found on the medium, with the kernel alone (no udev database).
void probeContent(LinuxBlockDevice& medium) {
    struct stat status {};
    // Only a real block device node is probed; anything else in its place (a testbed's stand-in file)
    // says nothing about the medium.
    if (stat(medium.node.c_str(), &status) != 0 || !S_ISBLK(status.st_mode))
        return;
    blkid_probe probe = blkid_new_probe_from_filename(medium.node.c_str());
    // Lack of permission and an empty drive (ENOMEDIUM) are ordinary cases and stay silent; other
    // errors are logged. In each case the medium's fields keep their values.
    if (!probe) {
        // Unprivileged users cannot read disks; their media are known by what is mounted and held.
        if (errno != EACCES && errno != EPERM && errno != ENOMEDIUM)
            Diagnostics::log("live registry: cannot probe " + quoted(medium.node) + ": " +
                             std::strerror(errno));
        return;
    }
    blkid_probe_enable_superblocks(probe, 1);
    blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_TYPE | BLKID_SUBLKS_LABEL);
    blkid_probe_enable_partitions(probe, 1);
    blkid_probe_set_partitions_flags(probe, BLKID_PARTS_ENTRY_DETAILS);
    // Only 0 means a clear result. When nothing is found, the signatures contradict each other or
    // reading fails, the fields stay as they were.
    if (blkid_do_safeprobe(probe) == 0) {
        const char* value = nullptr;
        // isDisk() is asked here, so the caller must have filled in medium.disk before probing.
        if (blkid_probe_lookup_value(probe, "PTTYPE", &value, nullptr) == 0 && medium.isDisk())
            medium.partitionTable = value;
        if (blkid_probe_lookup_value(probe, "TYPE", &value, nullptr) == 0)
            medium.fileSystem = value;
        if (blkid_probe_lookup_value(probe, "LABEL", &value, nullptr) == 0)
            medium.label = value;
        if (blkid_probe_lookup_value(probe, "PART_ENTRY_TYPE", &value, nullptr) == 0)
            medium.partitionType = upperCase(value);
    }
    // The looked-up values point into the probe's own memory; they were copied into strings above
    // and must not be used after this.
    blkid_free_probe(probe);
}

// Tells whether the udev database knows this device, which decides between its properties and
// probing the medium directly. A device not flagged as initialized still counts if it carries a
// property starting with "ID_".
bool hasUdevData(udev_device* device) {
    if (udev_device_get_is_initialized(device) > 0)
        return true;
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_device_get_properties_list_entry(device)) {
        if (std::string(udev_list_entry_get_name(entry)).rfind("ID_", 0) == 0)
            return true;
    }
    return false;
}

// The order of the candidates is their priority. All of them are computed before the call, so a
// later candidate is read even when an earlier one wins.
std::string firstOf(std::initializer_list<std::string> candidates) {
    for (const auto& candidate : candidates) {
        if (!candidate.empty())
            return candidate;
    }
    return {};
}

// Fills in who made the disk and where it is attached. Model and serial are sought first in the
// udev database, then in the ATA IDENTIFY data, then in sysfs attributes; the vendor skips the
// IDENTIFY step.
void readDiskIdentity(udev* context, udev_device* device, LinuxBlockDevice& disk, bool udevData) {
    DeviceReader reader(device, "disk " + quoted(disk.name));
    std::string ataPortPath;
    disk.ataPort = ataPortOf(context, disk, ataPortPath);
    // Stays empty when udev data exists or the disk has no ATA port. ataIdentifyString turns that
    // into an empty string, so firstOf moves on to the next source.
    std::string identify;
    if (!udevData && !ataPortPath.empty())
        identify = identifyData(ataPortPath).value_or("");
    const auto attribute = [&](const char* name) { return trim(reader.attribute(name).value_or("")); };
    if (udevData) {
        disk.model = decodeUdevText(reader.property("ID_MODEL_ENC"));
        disk.serial = trim(reader.property("ID_SERIAL_SHORT"));
        disk.vendor = decodeUdevText(reader.property("ID_VENDOR_ENC"));
    }
    // Words 27 to 46 hold 20 words of two characters, a model of up to 40; the sysfs attribute of
    // a SCSI-style disk is limited to 16, so it comes later.
    disk.model = firstOf({disk.model, ataIdentifyString(identify, 27, 46), attribute("device/model")});
    disk.serial = firstOf(
        {disk.serial, ataIdentifyString(identify, 10, 19), attribute("device/serial"), attribute("serial")});
    disk.vendor = firstOf({disk.vendor, attribute("device/vendor")});
    disk.pciSyspath = parentSyspath(device, "pci", nullptr);
    // Asking for the type "usb_device" skips the USB interface that lies between the disk and the
    // device itself.
    disk.usbSyspath = parentSyspath(device, "usb", "usb_device");
}

// Mounted file systems by device number, with their types.
using MountedSet = std::map<std::string, std::string>;

// Builds a record for every block device whose size and device number can be read. Parent disk and
// partition number come first because isDisk() and everything that depends on it look at them;
// content and identity follow.
void readBlock(udev* context, LinuxDevices& devices, const MountedSet& mounted) {
    for (const auto& path : enumerate(context, "block")) {
        UdevDevice device = openDevice(context, path, "block device");
        if (!device)
            continue;
        LinuxBlockDevice medium;
        medium.syspath = path;
        medium.name = udev_device_get_sysname(device.get());
        DeviceReader reader(device.get(), "block device " + quoted(medium.name));
        const auto sectors = reader.requiredNumber("size", 10);
        const auto devNumber = reader.required("dev");
        if (!sectors || !devNumber)
            continue;
        // The kernel gives the size in 512-byte sectors whatever the medium's own sector size is:
        // 2048 means 1048576 bytes.
        medium.bytes = *sectors * 512;
        medium.devNumber = trim(*devNumber);
        const char* node = udev_device_get_devnode(device.get());
        medium.node = node ? node : "/dev/" + medium.name;
        // A device-mapper name takes precedence over the plain node, giving /dev/mapper/<name>.
        if (const auto mapperName = reader.attribute("dm/name"); mapperName && !trim(*mapperName).empty())
            medium.node = "/dev/mapper/" + trim(*mapperName);
        const char* type = udev_device_get_devtype(device.get());
        if (type && std::string(type) == "partition") {
            // A raw pointer on purpose: the parent belongs to the child, and a UdevDevice would
            // release a reference that was never taken.
            UdevDevice::pointer parent = udev_device_get_parent(device.get());
            if (parent)
                medium.disk = udev_device_get_sysname(parent);
            // A missing or unreadable number becomes 0, which the check below rejects.
            medium.partitionNumber =
                static_cast<int>(parseNumber(reader.attribute("partition").value_or(""), 10).value_or(0));
            if (medium.disk.empty() || medium.partitionNumber <= 0) {
                reader.complain("a partition without its disk or number");
                continue;
            }
        }
        medium.holders = directoryNames(path + "/holders");
        medium.slaves = directoryNames(path + "/slaves");
        medium.mounted = mounted.count(medium.devNumber) > 0;

        // Needs medium.disk in its final state, as both branches treat whole disks and partitions
        // differently.
        const bool udevData = hasUdevData(device.get());
        if (udevData) {
            if (medium.isDisk())
                medium.partitionTable = reader.property("ID_PART_TABLE_TYPE");
            medium.fileSystem = reader.property("ID_FS_TYPE");
            medium.partitionType = upperCase(reader.property("ID_PART_ENTRY_TYPE"));
            medium.label = decodeUdevText(reader.property("ID_FS_LABEL_ENC"));
        } else {
            probeContent(medium);
        }
        // Last resort for the type: a medium that could not be probed, for example for lack of
        // permission, is still known by how it is mounted.
        if (const auto found = mounted.find(medium.devNumber);
            found != mounted.end() && medium.fileSystem.empty())
            medium.fileSystem = found->second;
        if (medium.disk.empty())
            readDiskIdentity(context, device.get(), medium, udevData);
        // The holder test catches members whose own type could not be read: a holder such as "md0"
        // is enough.
        medium.raidMember = medium.fileSystem == "linux_raid_member" ||
                            std::any_of(medium.holders.begin(), medium.holders.end(),
                                        [](const std::string& holder) { return holder.rfind("md", 0) == 0; });
        devices.blockDevices.push_back(std::move(medium));
    }
    // Runs once the list is complete, so the order in which disks and partitions were read does
    // not matter. Partitions dropped above do not mark their disk.
    for (auto& medium : devices.blockDevices) {
        if (!medium.disk.empty()) {
            for (auto& disk : devices.blockDevices) {
                if (disk.name == medium.disk)
                    disk.hasPartitions = true;
            }
        }
    }
}

// Reads only USB devices that some block device sits on, so it must come after readBlock. The set
// makes sure a device shared by several disks, such as a card reader with several slots, is
// recorded once.
void readUsb(udev* context, LinuxDevices& devices) {
    std::set<std::string> paths;
    for (const auto& medium : devices.blockDevices) {
        if (!medium.usbSyspath.empty())
            paths.insert(medium.usbSyspath);
    }
    for (const auto& path : paths) {
        UdevDevice device = openDevice(context, path, "USB device");
        if (!device)
            continue;
        LinuxUsbDevice usb;
        usb.syspath = path;
        usb.name = udev_device_get_sysname(device.get());
        DeviceReader reader(device.get(), "USB device " + quoted(usb.name));
        const auto vendor = reader.requiredNumber("idVendor", 16);
        const auto product = reader.requiredNumber("idProduct", 16);
        const auto speed = reader.required("speed");
        if (!vendor || !product || !speed)
            continue;
        usb.vendor = *vendor;
        usb.product = *product;
        // "1.5" for low speed reads as 1.
        usb.speedMbps =
            static_cast<int>(parseNumber(trim(*speed).substr(0, trim(*speed).find('.')), 10).value_or(0));
        usb.manufacturer = trim(reader.attribute("manufacturer").value_or(""));
        usb.productName = trim(reader.attribute("product").value_or(""));
        usb.pciSyspath = parentSyspath(device.get(), "pci", nullptr);
        devices.usbDevices.push_back(std::move(usb));
    }
}

// Gives "major:minor" of the block device a mount names as its source, for example "8:2". Sources
// that are not a path under /dev/, such as "tmpfs", give an empty string, and read() then skips
// the mount.
std::string deviceNumberOfSource(const std::string& source) {
    struct stat status {};
    if (source.rfind("/dev/", 0) != 0 || stat(source.c_str(), &status) != 0 || !S_ISBLK(status.st_mode))
        return {};
    return std::to_string(major(status.st_rdev)) + ":" + std::to_string(minor(status.st_rdev));
}
} // namespace

// Splits "0-301" into domain 0 and route 0x301, whose two bytes give depth 2; "0-0" is the host's
// own switch at depth 0. The output parameters are written only on success.
bool LinuxThunderboltSwitch::parseName(const std::string& name, int& domain, std::uint64_t& route,
                                       int& depth) {
    // There must be a domain before the dash and 1 to 16 characters after it. Together with the
    // hex check below, this guarantees that the route fits 64 bits, so the result of from_chars
    // needs no test.
    const auto dash = name.find('-');
    if (dash == std::string::npos || dash == 0 || dash + 1 >= name.size() || dash + 17 < name.size())
        return false;
    const auto domainNumber = parseNumber(name.substr(0, dash), 10);
    const std::string routeText = name.substr(dash + 1);
    if (!domainNumber || routeText.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
    std::uint64_t value = 0;
    std::from_chars(routeText.data(), routeText.data() + routeText.size(), value, 16);
    domain = static_cast<int>(*domainNumber);
    route = value;
    depth = 0;
    // One byte of the route per hop from the host.
    for (std::uint64_t rest = value; rest != 0; rest >>= 8)
        ++depth;
    return true;
}

// Reduces a UUID to its first 16 hex digits, read as one 64-bit number. Dashes are ignored, any
// other non-hex character or a count other than 32 digits gives nothing. Values with the top bit
// set come out negative, with the same bits.
std::optional<std::int64_t> LinuxThunderboltSwitch::uidOf(const std::string& uniqueId) {
    std::string digits;
    for (char c : uniqueId) {
        if (c == '-')
            continue;
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
        digits += c;
    }
    if (digits.size() != 32)
        return std::nullopt;
    std::uint64_t value = 0;
    std::from_chars(digits.data(), digits.data() + 16, value, 16);
    return static_cast<std::int64_t>(value);
}

// The thresholds go from fast to slow and the first match wins: 5000 gives 3, 480 gives 2, 12
// gives 1. Low speed, read as 1, and an unreadable speed, stored as 0, both give 0.
int LinuxUsbDevice::speedCode(int megabitsPerSecond) {
    if (megabitsPerSecond >= 20000)
        return 5;
    if (megabitsPerSecond >= 10000)
        return 4;
    if (megabitsPerSecond >= 5000)
        return 3;
    if (megabitsPerSecond >= 480)
        return 2;
    if (megabitsPerSecond >= 12)
        return 1;
    return 0;
}

// The type comparison is exact, so partitionType must already be in upper case.
bool LinuxBlockDevice::isEfiSystemPartition() const {
    return !disk.empty() && partitionType == efiPartitionType;
}

// The order of the tests decides. A partition held by another device is closed even if it is
// mounted, while a whole disk with holders is open. A mounted EFI partition is open because the
// mount is tested before the partition type; unmounted it is closed, whatever file system it has.
bool LinuxBlockDevice::open() const {
    if (!isDisk() && !holders.empty())
        return false;
    if (mounted || !holders.empty() || hasPartitions)
        return true;
    return (!partitionTable.empty() || !fileSystem.empty()) && !isEfiSystemPartition();
}

// Decodes a text field from IDENTIFY data given as hex words separated by blanks. Both word
// numbers are inclusive and count from 0. Anything unexpected, be it a malformed word, fewer than
// 256 words or a character that cannot be printed, gives an empty string, never a partial text.
std::string ataIdentifyString(const std::string& identify, int firstWord, int lastWord) {
    std::vector<unsigned> words;
    std::size_t position = 0;
    while (position < identify.size()) {
        const auto start = identify.find_first_not_of(" \t\n", position);
        if (start == std::string::npos)
            break;
        auto stop = identify.find_first_of(" \t\n", start);
        if (stop == std::string::npos)
            stop = identify.size();
        const auto word = parseNumber(identify.substr(start, stop - start), 16);
        if (!word || *word > 0xffff)
            return {};
        words.push_back(static_cast<unsigned>(*word));
        position = stop;
    }
    if (words.size() < 256 || firstWord > lastWord || lastWord >= static_cast<int>(words.size()))
        return {};
    std::string text;
    for (int i = firstWord; i <= lastWord; ++i) {
        // Each word carries two characters, the first in the high byte: 0x5341 gives "SA".
        for (unsigned byte : {words[i] >> 8, words[i] & 0xff}) {
            if (byte < 0x20 || byte > 0x7e)
                return {};
            text += static_cast<char>(byte);
        }
    }
    return trim(text);
}

// Turns the \xNN escapes of udev's encoded properties back into bytes, then trims:
// "USB\x20Disk\x20" becomes "USB Disk". A backslash that does not start a complete escape is
// copied as it is.
std::string decodeUdevText(const std::string& encoded) {
    std::string text;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        if (encoded[i] == '\\' && i + 3 < encoded.size() && encoded[i + 1] == 'x') {
            if (const auto byte = parseNumber(encoded.substr(i + 2, 2), 16)) {
                text += static_cast<char>(*byte);
                // Together with the loop's own step this moves past the four characters of the
                // escape.
                i += 3;
                continue;
            }
        }
        text += encoded[i];
    }
    return trim(text);
}

// The pointer leads into the vector, so it is valid only until pciFunctions changes; null means no
// such function.
const LinuxPciFunction* LinuxDevices::pciFunction(const std::string& syspath) const {
    for (const auto& function : pciFunctions) {
        if (function.syspath == syspath)
            return &function;
    }
    return nullptr;
}

// Matches the kernel name, not the node path. The pointer is valid only until blockDevices
// changes; null means no such device.
const LinuxBlockDevice* LinuxDevices::blockDevice(const std::string& name) const {
    for (const auto& medium : blockDevices) {
        if (medium.name == name)
            return &medium;
    }
    return nullptr;
}

// Follows a device down to the whole disks it rests on. If dm-0 has the slave md0 and that has the
// slaves sda1 and sdb1, the result is sda and sdb. A device without slaves leads to its parent
// disk, and one with neither is a result itself.
std::set<std::string> LinuxDevices::physicalDisksOf(const std::string& name) const {
    std::set<std::string> disks;
    std::vector<std::string> pending{name};
    std::set<std::string> seen;
    while (!pending.empty()) {
        const auto current = pending.back();
        pending.pop_back();
        const auto* medium = blockDevice(current);
        // Names without a record are dropped. The seen set stops repeated work when two paths meet
        // in one device, and keeps a loop among the slaves from running forever.
        if (!medium || !seen.insert(current).second)
            continue;
        if (!medium->slaves.empty())
            pending.insert(pending.end(), medium->slaves.begin(), medium->slaves.end());
        else if (!medium->disk.empty())
            pending.push_back(medium->disk);
        else
            disks.insert(current);
    }
    return disks;
}

// Entry point of the snapshot. Without libudev the result is empty and no mount is read; otherwise
// the mount table comes first, since the block reader needs to know which device numbers are
// mounted.
LinuxDevices LinuxDevices::read(const std::string& mountInfoFile) {
    LinuxDevices devices;
    UdevHandle context(udev_new());
    if (!context) {
        Diagnostics::log("live registry: libudev cannot be used; the registry stays empty");
        return devices;
    }
    const auto mounts = LiveMounts::read(mountInfoFile);
    MountedSet mounted;
    std::string rootNumber;
    for (const auto& mount : mounts) {
        auto number = mount.majorMinor;
        // File systems such as btrfs report an anonymous device; the source names the real one.
        if (number.rfind("0:", 0) == 0)
            number = deviceNumberOfSource(mount.source);
        // The mount has no block device behind it, so it cannot say anything about a disk.
        if (number.empty())
            continue;
        // emplace keeps the first type seen for a device that is mounted several times, whereas
        // rootNumber takes the last "/" entry in the list.
        mounted.emplace(number, mount.fileSystemType);
        if (mount.mountPoint == "/")
            rootNumber = number;
    }
    readPci(context.get(), devices);
    markHotPlugPorts(context.get(), devices);
    readThunderbolt(context.get(), devices);
    readBlock(context.get(), devices, mounted);
    readUsb(context.get(), devices);
    // Matches the root mount to a block device by number and resolves that to whole disks, so a
    // root on RAID or device-mapper can yield several. startupDisks stays unset when the root
    // device was not found.
    for (const auto& medium : devices.blockDevices) {
        if (!rootNumber.empty() && medium.devNumber == rootNumber)
            devices.startupDisks = devices.physicalDisksOf(medium.name);
    }
    return devices;
}
