/*
 * Builds three lists from the I/O registry: enclosures of the configured vendor and models, other
 * Thunderbolt devices, and disks outside those enclosures. In each scan scanForDeviceName() fills
 * an iterator, a further step adds devices or disks, walkMedia() finds the volumes below each
 * disk, and the output of a free-space tool supplies mount points and sizes. Switches must be
 * collected before their disks, because a disk is attached by comparing its Thunderbolt parent
 * path with the stored ones. The tool's lines are shared through freeSpaceLines_ until a new scan
 * or a refresh drops them.
 */
#include "ThunderboltDevice/DVSScanDevice.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <set>
#include <utility>

#include "BuildSettings.h"
#include "System/Diagnostics.h"
#include "System/MountInfo.h"
#include "System/TextEncoding.h"

namespace {
const char* const kThunderboltPathKey = "Thunderbolt Path";

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A missing key and a value that is not text both give an absent result, so callers need not tell
// them apart.
std::optional<std::string> textOf(const IORegistryTable& table, const std::string& key) {
    auto found = table.find(key);
    if (found == table.end() || !found->second.text())
        return std::nullopt;
    return *found->second.text();
}

std::optional<std::int64_t> numberOf(const IORegistryTable& table, const std::string& key) {
    auto found = table.find(key);
    return found == table.end() ? std::nullopt : found->second.number();
}

std::optional<bool> booleanOf(const IORegistryTable& table, const std::string& key) {
    auto found = table.find(key);
    return found == table.end() ? std::nullopt : found->second.boolean();
}

// The pointer leads into the given table, so that table must be kept alive while the result is
// used.
const IORegistryTable* tableOf(const IORegistryTable& table, const std::string& key) {
    auto found = table.find(key);
    return found == table.end() ? nullptr : found->second.table();
}

// Text made only of blanks becomes an empty string, while absent text stays absent.
std::optional<std::string> trimmed(std::optional<std::string> text) {
    if (!text)
        return std::nullopt;
    const auto first = text->find_first_not_of(" \t");
    if (first == std::string::npos)
        return std::string();
    const auto last = text->find_last_not_of(" \t");
    return text->substr(first, last - first + 1);
}

// "Vendor Name" and "Product Name" of a "Device Characteristics" table, each trimmed, joined by one space;
// a missing half leaves the other alone, and with neither there is no model.
std::optional<std::string> characteristicsModel(const IORegistryTable* characteristics) {
    if (!characteristics)
        return std::nullopt;
    auto vendor = trimmed(textOf(*characteristics, "Vendor Name"));
    auto product = trimmed(textOf(*characteristics, "Product Name"));
    if (vendor && product)
        return *vendor + " " + *product;
    return vendor ? vendor : product;
}

// The path without its last component (and without a trailing slash before that).
std::string parentPath(std::string path) {
    // "/a/b/" gives "/a", "/a" gives "/", and a name without a slash gives an empty string. The
    // loop stops at one character so that "/" itself survives.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The last component of the property is dropped because the result is compared with the registry
// path of a switch, stored as tbPath().
std::optional<std::string> thunderboltParentPath(io_registry_entry_t entry) {
    auto value = IORegistry::IORegistryEntrySearchCFProperty(entry, kThunderboltPathKey);
    if (!value || !value->text())
        return std::nullopt;
    auto parent = parentPath(*value->text());
    // An unreadable switch path is empty; an empty parent must not tie a disk to it.
    if (parent.empty())
        return std::nullopt;
    return parent;
}

bool isEnclosureModel(std::int64_t modelID) {
    return std::find(std::begin(BuildSettings::enclosureModelIDs), std::end(BuildSettings::enclosureModelIDs),
                     modelID) != std::end(BuildSettings::enclosureModelIDs);
}

// The whole field must be a number in range. "12K", "-" or an empty field gives an absent value,
// which stays distinct from a true 0.
std::optional<std::int64_t> parseDecimal(const std::string& field) {
    std::int64_t value = 0;
    const auto* end = field.data() + field.size();
    auto [stop, error] = std::from_chars(field.data(), end, value);
    if (error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

// The fields of a free-space line before its mount point, split at blanks, and where the mount point
// begins: it runs to the end of the line, blanks and all.
struct FreeSpaceFields {
    std::vector<std::string> fields;
    std::size_t mountPointStart = std::string::npos;
};

FreeSpaceFields splitFreeSpaceLine(const std::string& line) {
    // With eight fields taken, the next non-blank character starts the mount point. In
    // "/dev/disk2s1 100 40 60 40% 5 6 45% /Volumes/My Disk" the eighth field is "45%", and
    // "/Volumes/My Disk" keeps its blank. A line of eight fields or fewer leaves mountPointStart
    // at npos.
    constexpr std::size_t fieldsBeforeMountPoint = 8;
    FreeSpaceFields split;
    std::size_t position = 0;
    while (true) {
        const auto start = line.find_first_not_of(" \t", position);
        if (start == std::string::npos)
            break;
        if (split.fields.size() == fieldsBeforeMountPoint) {
            split.mountPointStart = start;
            break;
        }
        const auto stop = line.find_first_of(" \t", start);
        split.fields.push_back(
            line.substr(start, stop == std::string::npos ? std::string::npos : stop - start));
        if (stop == std::string::npos)
            break;
        position = stop;
    }
    return split;
}

IORegistryTable interconnect(const char* location) {
    return {{"Physical Interconnect Location", IORegistryValue{std::string(location)}}};
}

IORegistryTable numberMatch(const char* key, int value) {
    return {{key, IORegistryValue{static_cast<std::int64_t>(value)}}};
}
} // namespace

DVSScanDevice::DVSScanDevice(IORegistry& registry, CommandRunner& runner, MachineSettings settings)
    : registry_(registry), runner_(runner), settings_(std::move(settings)) {
    // Works on settings_, which is initialised by now; the parameter has been moved from.
    getMACModel();
}

// A model that is absent, empty or not valid UTF-8 leaves machineModel_ unset, and
// isNVMSSDSystemDisk() then answers false.
void DVSScanDevice::getMACModel() {
    const auto& model = settings_.machineModel;
    if (!model || model->empty() || !TextEncoding::isValidUtf8(*model))
        machineModel_.reset();
    else
        machineModel_ = *model;
}

// Decides two things that must agree: the driver class asked for under "systemDisk" in
// scanForDeviceName(), and the property from which getSystemHddInfo() reads the model.
bool DVSScanDevice::isNVMSSDSystemDisk() const {
    static const std::array<const char*, 3> nvmeModels = {"MacBookPro13,3", "MacBookPro13,2",
                                                          "MacBookPro13,1"};
    return machineModel_ &&
           std::find(nvmeModels.begin(), nvmeModels.end(), *machineModel_) != nvmeModels.end();
}

// Translates a scan key into a driver class and the properties an entry must have, and starts the
// registry query. The iterator is replaced, so callers can use one variable for several queries in
// turn.
int DVSScanDevice::scanForDeviceName(const std::string& key, IORegistryIterator& iterator) {
    std::string className;
    IORegistryTable properties;
    if (key == "thunderbolt" || key == "OtherThunderbolt") {
        className = "IOThunderboltSwitch";
        properties = numberMatch("Device Vendor ID", BuildSettings::tbVendorID);
    } else if (key == "hdd" || key == "ESATA_Disks" || key == "OtherTBDisk") {
        // These three keys ask for the same external disks. Which list a disk ends up in is
        // settled later by its Thunderbolt parent path, in attachEnclosureDisks() and
        // getESATADiskInfo().
        className = "AppleAHCIDiskDriver";
        properties = interconnect("External");
    } else if (key == "systemDisk") {
        className = isNVMSSDSystemDisk() ? "AppleS3XController" : "AppleAHCIDiskDriver";
        properties = interconnect("Internal");
    } else if (key == "Dorvish_USB_Disks") {
        className = "IOUSBDevice";
        properties = numberMatch("idVendor", BuildSettings::dorvishUSBVendorID);
    } else if (key == "Ulvane_USB_Disks") {
        className = "IOUSBDevice";
        properties = numberMatch("idVendor", BuildSettings::ulvaneUSBVendorID);
    } else if (key == "1394_Disks") {
        className = "IOBlockStorageServices";
    }

    auto matching = IORegistry::IOServiceMatching(className);
    if (!matching) {
        Diagnostics::log("->[" + key + "]");
        Diagnostics::log("IOServiceMatching returned a NULL dictionary.");
        // Emptied so that a caller reusing its iterator does not walk the entries of an earlier
        // query.
        iterator = IORegistryIterator();
        return kIOReturnError;
    }
    matching->propertyMatch = std::move(properties);
    return registry_.IOServiceGetMatchingServices(*matching, iterator);
}

// Chooses what scanOtherDevice() looks for: USB disks for the one edition only, system and eSATA
// disks for every edition, 1394 disks for none.
void DVSScanDevice::setDetectOption(const std::string& editionKey) {
    Scan_System_Disk_ = true;
    Scan_ESATA_Device_ = true;
    Scan_1394_Device_ = false;
    Scan_USB_Device_ = editionKey == "Ulvane";
}

void DVSScanDevice::resetArray(const std::string& key) {
    // A new scan begins: it reads free space afresh.
    freeSpaceLines_.reset();
    // A key that names no list clears none, but the free-space lines are already dropped by then.
    const bool all = key == "All";
    if (all || key == "Bayset")
        tbArray_ = ThunderboltList();
    if (all || key == "USB/1394")
        otherDiskArray_ = HddList();
    if (all || key == "TBOthers")
        otherTBArray_ = ThunderboltList();
}

// The order matters: the disks need the switches already in tbArray_, and the mount points need
// the volumes found below the disks. A failed query ends the scan and leaves what was gathered so
// far.
void DVSScanDevice::scanTBDevice() {
    IORegistryIterator iterator;
    if (scanForDeviceName("thunderbolt", iterator) != kIOReturnSuccess)
        return;
    getThunderboltInfo(iterator);
    if (scanForDeviceName("hdd", iterator) != kIOReturnSuccess)
        return;
    getHddInfo(iterator);
    getMountPoint();
}

// Appends the kinds of disk in a fixed order, system, USB, 1394, eSATA, to one list. A failed
// query returns at once, so neither the later kinds nor the mount points are looked up.
void DVSScanDevice::scanOtherDevice() {
    IORegistryIterator iterator;
    if (Scan_System_Disk_) {
        if (scanForDeviceName("systemDisk", iterator) != kIOReturnSuccess)
            return;
        getSystemHddInfo(iterator);
    }
    if (Scan_USB_Device_) {
        if (scanForDeviceName("Dorvish_USB_Disks", iterator) != kIOReturnSuccess)
            return;
        getUSBDiskInfo(iterator);
        if (scanForDeviceName("Ulvane_USB_Disks", iterator) != kIOReturnSuccess)
            return;
        getUSBDiskInfo(iterator);
    }
    if (Scan_1394_Device_) {
        if (scanForDeviceName("1394_Disks", iterator) != kIOReturnSuccess)
            return;
        getExternelDiskInfo(iterator);
    }
    if (Scan_ESATA_Device_) {
        // Relies on tbArray_ being filled by scanTBDevice() beforehand; otherwise the disks inside
        // the enclosures would be listed here as well.
        if (scanForDeviceName("ESATA_Disks", iterator) != kIOReturnSuccess)
            return;
        getESATADiskInfo(iterator);
    }
    getOtherDiskMountPoint();
}

// The disk query also returns disks of the enclosures in tbArray_, but their parent path matches
// no device in otherTBArray_, so they are passed over.
void DVSScanDevice::scanOtherTBDevice() {
    IORegistryIterator iterator;
    if (scanForDeviceName("OtherThunderbolt", iterator) != kIOReturnSuccess)
        return;
    getOtherThunderboltInfo(iterator);
    if (scanForDeviceName("OtherTBDisk", iterator) != kIOReturnSuccess)
        return;
    getOtherThunderboltHddInfo(iterator);
    getOtherTBDiskMountPoint();
}

void DVSScanDevice::reGetDiskVolume() {
    // After a copy the free space has changed.
    freeSpaceLines_.reset();
    // Only mount points and sizes are filled in again; the devices, disks and volumes in tbArray_
    // stay the same objects.
    getMountPoint();
}

// Turns each accepted switch into a device at the end of list. With multiBay both the vendor and
// the model must be those of an enclosure; without it the vendor is not looked at, and any model
// that is not an enclosure's passes. A missing ID counts as 0 in these tests.
void DVSScanDevice::collectSwitches(IORegistryIterator& iterator, ThunderboltList& list, bool multiBay) {
    while (auto* entry = iterator.IOIteratorNext()) {
        const auto properties =
            IORegistry::IORegistryEntryCreateCFProperties(entry).value_or(IORegistryTable());
        const auto depth = numberOf(properties, "Depth");
        std::optional<std::int64_t> parentTb;
        // The search starts at the parent entry, since from the switch itself its own UID would be
        // found first. A switch whose Depth is 0 or missing gets no parent.
        if (depth.value_or(0) > 0) {
            auto parentUID = IORegistry::IORegistryEntrySearchCFProperty(
                IORegistry::IORegistryEntryGetParentEntry(entry), "UID");
            if (parentUID)
                parentTb = parentUID->number();
        }
        const auto vendorID = numberOf(properties, "Device Vendor ID");
        if (multiBay && vendorID.value_or(0) != BuildSettings::tbVendorID)
            continue;
        auto path = IORegistry::IORegistryEntryGetPath(entry);
        const auto modelID = numberOf(properties, "Device Model ID");
        if (isEnclosureModel(modelID.value_or(0)) != multiBay)
            continue;

        auto device = std::make_shared<DVSThunderboltInfo>();
        device->setModuleName(textOf(properties, "Device Model Name"));
        device->setUid(numberOf(properties, "UID"));
        device->setRouteSring(numberOf(properties, "Route String"));
        device->setDepth(depth);
        device->setParentTb(parentTb);
        device->setPortNum(0.0f);
        device->setTbPath(std::move(path));
        device->setModuleID(modelID);
        device->setVendorID(vendorID);
        device->setVendorName(textOf(properties, "Device Vendor Name"));
        device->setState(4);
        // Only an explicit false: a registry without the property knows no approval step.
        device->setIsUnauthorized(booleanOf(properties, "Authorized") == false);
        list.push_back(std::move(device));
    }
}

void DVSScanDevice::getThunderboltInfo(IORegistryIterator& iterator) {
    collectSwitches(iterator, tbArray_, true);
}

void DVSScanDevice::getOtherThunderboltInfo(IORegistryIterator& iterator) {
    collectSwitches(iterator, otherTBArray_, false);
}

// Adds each disk to the device in list whose path equals the disk's Thunderbolt parent path. The
// rule and the list belong together: searchPartition() looks its indexes up in tbArray_ and
// searchOtherTBDiskPartition() in otherTBArray_, so a mismatched pair would fill the wrong disk or
// none.
void DVSScanDevice::attachEnclosureDisks(IORegistryIterator& iterator, ThunderboltList& list,
                                         MediaRule rule) {
    while (auto* entry = iterator.IOIteratorNext()) {
        const auto properties =
            IORegistry::IORegistryEntryCreateCFProperties(entry).value_or(IORegistryTable());
        const auto model = trimmed(textOf(properties, "Model"));
        const auto serial = trimmed(textOf(properties, "Serial Number"));
        const auto slot = getTBHDDSlotPath(IORegistry::IORegistryEntryGetPath(entry));
        const auto parent = thunderboltParentPath(entry);
        // Without a parent path the disk cannot be tied to a device and is left to the other
        // scans.
        if (!parent)
            continue;
        for (std::size_t tbIndex = 0; tbIndex < list.size(); ++tbIndex) {
            if (list[tbIndex]->tbPath() != *parent)
                continue;
            auto disk = std::make_shared<DVSHddInfo>();
            disk->setHddModel(model);
            disk->setHddSN(serial);
            disk->setSlotPath(slot);
            auto& disks = list[tbIndex]->hddArray();
            // The disk must be in the array before its media are searched, because it is handed on
            // by index and size() - 1 has to be its place.
            disks.push_back(disk);
            if (rule == MediaRule::enclosure)
                searchPartition(entry, tbIndex, disks.size() - 1);
            else
                searchOtherTBDiskPartition(entry, tbIndex, disks.size() - 1);
        }
    }
}

void DVSScanDevice::getHddInfo(IORegistryIterator& iterator) {
    attachEnclosureDisks(iterator, tbArray_, MediaRule::enclosure);
}

void DVSScanDevice::getOtherThunderboltHddInfo(IORegistryIterator& iterator) {
    attachEnclosureDisks(iterator, otherTBArray_, MediaRule::otherEnclosure);
}

// The disk is stored first, as searchOtherDiskPartition() finds it by its index; the volumes below
// mediaEntry are then added to that same object.
void DVSScanDevice::appendOtherDisk(io_registry_entry_t mediaEntry, std::optional<std::string> model,
                                    std::optional<std::string> serial) {
    auto disk = std::make_shared<DVSHddInfo>();
    disk->setHddModel(std::move(model));
    disk->setHddSN(std::move(serial));
    otherDiskArray_.push_back(disk);
    searchOtherDiskPartition(mediaEntry, otherDiskArray_.size() - 1);
}

void DVSScanDevice::getSystemHddInfo(IORegistryIterator& iterator) {
    // The property name follows the driver class that scanForDeviceName() chose for the same
    // machine.
    const char* modelKey = isNVMSSDSystemDisk() ? "Model Number" : "Model";
    while (auto* entry = iterator.IOIteratorNext()) {
        const auto properties =
            IORegistry::IORegistryEntryCreateCFProperties(entry).value_or(IORegistryTable());
        appendOtherDisk(entry, trimmed(textOf(properties, modelKey)),
                        trimmed(textOf(properties, "Serial Number")));
    }
}

// Looks for the storage of each USB device by its registry path: every block storage service is
// listed, and those with the device's path component above them are taken. No serial number is set
// for these disks.
void DVSScanDevice::getUSBDiskInfo(IORegistryIterator& iterator) {
    while (auto* device = iterator.IOIteratorNext()) {
        const auto speed = IORegistry::IORegistryEntryCreateCFProperty(device, "Device Speed");
        // A device without a readable speed counts as 0 and is passed over like a slow one.
        if (!speed || speed->number().value_or(0) < 3)
            continue;
        const auto path = IORegistry::IORegistryEntryGetPath(device);
        // In a path without a slash rfind gives npos, and adding 1 wraps to 0, so the whole path
        // is the component.
        const auto component = path.substr(path.rfind('/') + 1);
        // Matched as a whole component, so that "Disk@1" does not claim the storage of "Disk@10"; an
        // unreadable path claims nothing.
        if (component.empty())
            continue;
        const std::string below = "/" + component + "/";

        auto matching = IORegistry::IOServiceMatching("IOBlockStorageServices");
        IORegistryIterator storage;
        if (!matching || registry_.IOServiceGetMatchingServices(*matching, storage) != kIOReturnSuccess)
            continue;
        while (auto* entry = storage.IOIteratorNext()) {
            if (!contains(IORegistry::IORegistryEntryGetPath(entry), below))
                continue;
            const auto properties =
                IORegistry::IORegistryEntryCreateCFProperties(entry).value_or(IORegistryTable());
            appendOtherDisk(entry, characteristicsModel(tableOf(properties, "Device Characteristics")),
                            std::nullopt);
        }
    }
}

void DVSScanDevice::getExternelDiskInfo(IORegistryIterator& iterator) {
    while (auto* entry = iterator.IOIteratorNext()) {
        const auto properties =
            IORegistry::IORegistryEntryCreateCFProperties(entry).value_or(IORegistryTable());
        const auto* protocol = tableOf(properties, "Protocol Characteristics");
        // An absent property compares as unequal to the text, so an entry that lacks either of
        // them is left out.
        if (!protocol || textOf(*protocol, "Physical Interconnect Location") != "External" ||
            textOf(*protocol, "Physical Interconnect") != "FireWire")
            continue;
        appendOtherDisk(entry, characteristicsModel(tableOf(properties, "Device Characteristics")),
                        std::nullopt);
    }
}

void DVSScanDevice::getESATADiskInfo(IORegistryIterator& iterator) {
    while (auto* entry = iterator.IOIteratorNext()) {
        // A disk in one of the enclosures of tbArray_ is listed there already. One without a
        // Thunderbolt parent, or below a device that is not in tbArray_, is taken here.
        if (const auto parent = thunderboltParentPath(entry)) {
            const bool inEnclosure = std::any_of(tbArray_.begin(), tbArray_.end(), [&](const auto& device) {
                return device->tbPath() == *parent;
            });
            if (inEnclosure)
                continue;
        }
        const auto properties =
            IORegistry::IORegistryEntryCreateCFProperties(entry).value_or(IORegistryTable());
        appendOtherDisk(entry, trimmed(textOf(properties, "Model")),
                        trimmed(textOf(properties, "Serial Number")));
    }
}

// An index outside the lists makes this do nothing, and the same holds for the two searches below.
void DVSScanDevice::searchPartition(io_registry_entry_t entry, std::size_t tbArrayIndex,
                                    std::size_t hddArrayIndex) {
    if (tbArrayIndex < tbArray_.size() && hddArrayIndex < tbArray_[tbArrayIndex]->hddArray().size())
        walkMedia(entry, *tbArray_[tbArrayIndex]->hddArray()[hddArrayIndex], MediaRule::enclosure);
}

void DVSScanDevice::searchOtherDiskPartition(io_registry_entry_t entry, std::size_t hddArrayIndex) {
    if (hddArrayIndex < otherDiskArray_.size())
        walkMedia(entry, *otherDiskArray_[hddArrayIndex], MediaRule::otherDisk);
}

void DVSScanDevice::searchOtherTBDiskPartition(io_registry_entry_t entry, std::size_t tbArrayIndex,
                                               std::size_t hddArrayIndex) {
    if (tbArrayIndex < otherTBArray_.size() && hddArrayIndex < otherTBArray_[tbArrayIndex]->hddArray().size())
        walkMedia(entry, *otherTBArray_[tbArrayIndex]->hddArray()[hddArrayIndex], MediaRule::otherEnclosure);
}

// Fills in the disk and its volumes from the media below entry; entry itself is not examined. The
// rule says which media describe the disk and which are volumes. Of several media that describe
// the disk, the last one visited sets its path and size.
void DVSScanDevice::walkMedia(io_registry_entry_t entry, DVSHddInfo& disk, MediaRule rule) {
    auto addVolume = [&](const std::string& node) {
        auto volume = std::make_shared<DVSBsdInfo>();
        volume->setDevPath(node);
        disk.bsdPathArray().push_back(std::move(volume));
    };
    // Pre-order over the subtree below the entry, kept on a stack of child iterators rather than the call
    // stack.
    std::vector<IORegistryIterator> pending;
    pending.push_back(registry_.IORegistryEntryGetChildIterator(entry));
    while (!pending.empty()) {
        auto* medium = pending.back().IOIteratorNext();
        if (!medium) {
            pending.pop_back();
            continue;
        }
        // Pushed before the medium is handled, so its children come next and its siblings only
        // after them.
        pending.push_back(registry_.IORegistryEntryGetChildIterator(medium));

        // The flags may be absent, and an absent flag equals neither true nor false. A test such
        // as open == false therefore needs an explicit false in the registry.
        const auto& properties = medium->properties;
        const auto open = booleanOf(properties, "Open");
        const auto leaf = booleanOf(properties, "Leaf");
        const auto whole = booleanOf(properties, "Whole");
        const auto size = numberOf(properties, "Size");
        const auto bsdName = textOf(properties, "BSD Name");
        const std::string node = bsdName ? "/dev/" + *bsdName : std::string();

        switch (rule) {
        case MediaRule::enclosure:
            // The whole medium gives the disk its node and size. On a RAID member it is also
            // entered as a volume itself. Other volumes must be open leaves with an explicit Whole
            // of false, so a medium lacking that property is ignored.
            if (whole == true) {
                const bool raid = booleanOf(properties, "RAID") == true;
                disk.setDevPath(node);
                disk.setDiskSize(size);
                disk.setIsUnFormated(open == false);
                disk.setIsRaidFormated(raid);
                if (raid)
                    addVolume(node);
            } else if (open == true && leaf == true && whole == false) {
                addVolume(node);
            }
            break;
        case MediaRule::otherDisk:
            // Media that are not open count for nothing under this rule, not even for the disk's
            // node and size. Of the open ones a leaf is a volume, and any other describes the
            // disk.
            if (open != true)
                break;
            if (leaf == true) {
                addVolume(node);
            } else {
                disk.setDevPath(node);
                disk.setDiskSize(size);
            }
            break;
        case MediaRule::otherEnclosure:
            // Here a missing or empty Content marks the disk as unformatted, where the enclosure
            // rule goes by Open. A volume needs no explicit Whole of false.
            if (whole == true) {
                const auto content = textOf(properties, "Content");
                disk.setDevPath(node);
                disk.setDiskSize(size);
                disk.setIsUnFormated(!content || content->empty());
            } else if (open == true && leaf == true) {
                addVolume(node);
            }
            break;
        }
    }
}

// Turns the tool's output into records, one for each line that mentions the device prefix
// anywhere. Headings and mounts without a device node usually lack it and so drop out. A line that
// is not valid UTF-8 is logged and costs only itself.
std::vector<DVSScanDevice::FreeSpaceLine> DVSScanDevice::parseFreeSpace(const std::string& output,
                                                                        const std::string& deviceNodePrefix) {
    std::vector<FreeSpaceLine> lines;
    std::size_t start = 0;
    while (start <= output.size()) {
        auto stop = output.find('\n', start);
        if (stop == std::string::npos)
            stop = output.size();
        const auto line = output.substr(start, stop - start);
        start = stop + 1;
        if (!contains(line, deviceNodePrefix))
            continue;
        if (!TextEncoding::isValidUtf8(line)) {
            Diagnostics::log("A line of the free-space tool is not valid UTF-8 and is left out: " +
                             TextEncoding::escapedForDisplay(line));
            continue;
        }
        const auto [fields, mountPointStart] = splitFreeSpaceLine(line);
        // With an empty prefix blank lines get this far, and fields[0] would not exist for them.
        if (fields.empty())
            continue;
        FreeSpaceLine parsed;
        parsed.devPath = fields[0];
        if (mountPointStart != std::string::npos)
            parsed.mountPoint = line.substr(mountPointStart);
        // The second column is the capacity and the fourth the free space; the third is not used.
        // A line "/dev/disk2s1 100 40 60" gives 100 and 60 and leaves the mount point empty.
        if (fields.size() > 1)
            parsed.capacitySize = parseDecimal(fields[1]);
        if (fields.size() > 3)
            parsed.availableSize = parseDecimal(fields[3]);
        lines.push_back(std::move(parsed));
    }
    return lines;
}

// Gives the configured arguments and, where the tool is to be told its devices, the nodes that are
// both known to the registry and mounted. When nothing suitable is mounted the list keeps its
// configured length, which is how freeSpaceLines() notices it.
std::vector<std::string> DVSScanDevice::freeSpaceArguments() const {
    std::vector<std::string> arguments = settings_.freeSpaceArguments;
    if (!settings_.freeSpaceNamesDevices)
        return arguments;
    // The nodes of the media the registry shows, which are the volumes a scan can list.
    std::set<std::string> media;
    IORegistryIterator iterator;
    if (const auto matching = IORegistry::IOServiceMatching("IOMedia");
        matching && registry_.IOServiceGetMatchingServices(*matching, iterator) == kIOReturnSuccess) {
        while (auto* entry = iterator.IOIteratorNext()) {
            const auto name = IORegistry::IORegistryEntryCreateCFProperty(entry, "BSD Name");
            if (name && name->text())
                media.insert("/dev/" + *name->text());
        }
    }
    const MountInfo table = MountInfo::read(settings_.mountInfoFile);
    for (const std::string& error : table.errors)
        Diagnostics::log(error);
    for (const auto& entry : table.entries) {
        // A device mounted in several places appears in the table once for each, but is named to
        // the tool only once.
        if (media.count(entry.source) &&
            std::find(arguments.begin(), arguments.end(), entry.source) == arguments.end())
            arguments.push_back(entry.source);
    }
    return arguments;
}

// Runs the tool on first use and then answers from the kept lines, so that the three lists of one
// scan share a single run. The reference is good until the lines are reset.
const std::vector<DVSScanDevice::FreeSpaceLine>& DVSScanDevice::freeSpaceLines() {
    if (freeSpaceLines_)
        return *freeSpaceLines_;
    // Set before anything can fail, so that a tool that was stopped or could not start is
    // remembered as an empty list and not run again for the next list.
    freeSpaceLines_.emplace();
    const auto arguments = freeSpaceArguments();
    // With none of them mounted there is nothing to ask; the tool would list every other mount.
    if (settings_.freeSpaceNamesDevices && arguments.size() == settings_.freeSpaceArguments.size())
        return *freeSpaceLines_;
    CommandLimits limits;
    limits.timeLimit = settings_.freeSpaceTimeLimit;
    // The raw outputBytes are parsed below and not output, which the runner leaves empty as soon
    // as one byte is not valid UTF-8; parseFreeSpace() drops just the lines concerned.
    const CommandResult result =
        runner_.run(settings_.freeSpaceCommand, arguments, CommandRunner::StandardError::Inherit, limits);
    // The runner has said why a tool it stopped or could not start gave nothing.
    if (!result.started || result.timedOut || result.outputCut)
        return *freeSpaceLines_;
    *freeSpaceLines_ = parseFreeSpace(result.outputBytes, settings_.deviceNodePrefix);
    // Follows the parsing because it needs the device and the mount point as separate values. It
    // works on the kept lines, so later callers get the restored names too.
    restoreUnprintedMountPoints(*freeSpaceLines_);
    return *freeSpaceLines_;
}

// Copies each line's values to the volumes with exactly the same device path. If the tool lists a
// device twice, the later line stands.
void DVSScanDevice::fillMountPoints(const std::vector<std::shared_ptr<DVSHddInfo>>& disks) {
    const auto& lines = freeSpaceLines();
    for (const auto& line : lines) {
        for (const auto& disk : disks) {
            for (const auto& volume : disk->bsdPathArray()) {
                if (volume->devPath() != line.devPath)
                    continue;
                volume->setMountPoint(line.mountPoint);
                volume->setCapacitySize(line.capacitySize);
                volume->setAvailableSize(line.availableSize);
            }
        }
    }
}

// Puts back mount points in which the tool printed "?" for a byte, by looking up the device in the
// mount table. Without a configured table the lines stay as printed.
void DVSScanDevice::restoreUnprintedMountPoints(std::vector<FreeSpaceLine>& lines) const {
    if (settings_.mountInfoFile.empty())
        return;
    std::optional<MountInfo> table;
    for (FreeSpaceLine& line : lines) {
        if (line.mountPoint.find('?') == std::string::npos)
            continue;
        // Read at most once, and only when some mount point holds a "?"; usually none does and the
        // file is not touched.
        if (!table) {
            table = MountInfo::read(settings_.mountInfoFile);
            for (const std::string& error : table->errors)
                Diagnostics::log(error);
        }
        // When no mount of the device fits, the printed text is kept, as the "?" may well be part
        // of the name.
        if (auto real = table->mountPointShownAs(line.devPath, line.mountPoint))
            line.mountPoint = std::move(*real);
    }
    // A mount point the tool hid because it is no text stays out, as its line would have.
    std::erase_if(lines, [](const FreeSpaceLine& line) {
        // parseFreeSpace() let only valid lines through, so a mount point that fails here came
        // from the mount table.
        if (TextEncoding::isValidUtf8(line.mountPoint))
            return false;
        Diagnostics::log("The mount point of " + line.devPath + " is not valid UTF-8 and is left out: " +
                         TextEncoding::escapedForDisplay(line.mountPoint));
        return true;
    });
}

// Gathers the disks of all the devices into one list of shared pointers, so the values reach the
// same volumes that the devices hold.
void DVSScanDevice::fillMountPoints(const ThunderboltList& devices) {
    std::vector<std::shared_ptr<DVSHddInfo>> disks;
    for (const auto& device : devices)
        disks.insert(disks.end(), device->hddArray().begin(), device->hddArray().end());
    fillMountPoints(disks);
}

void DVSScanDevice::getMountPoint() {
    fillMountPoints(tbArray_);
}

void DVSScanDevice::getOtherDiskMountPoint() {
    fillMountPoints(otherDiskArray_);
}

void DVSScanDevice::getOtherTBDiskMountPoint() {
    fillMountPoints(otherTBArray_);
}

// Derives the bay of a disk from its registry path: the controller named in it selects the rule,
// and the number of the bridge directly above selects the slot. A path that fits no rule gives an
// empty string, and the disk is still listed.
std::string DVSScanDevice::getTBHDDSlotPath(const std::string& path) {
    static const char* const slots[] = {"Slot-A", "Slot-B", "Slot-C", "Slot-D"};
    auto behindBridge = [&](int bridge, const char* controller) {
        // The controller text may be just the beginning of the component, so "pci1b21,612" also
        // fits "pci1b21,6121".
        return contains(path, "pci-bridge@" + std::to_string(bridge) + "/IOPP/" + controller);
    };

    if (contains(path, "pci1b21,612")) {
        // The bridge number is the slot index here: "pci-bridge@2/IOPP/pci1b21,612" gives
        // "Slot-C".
        for (int bridge = 0; bridge < 4; ++bridge) {
            if (behindBridge(bridge, "pci1b21,612"))
                return slots[bridge];
        }
        return {};
    }
    // This controller is known only behind bridge 0, as "Slot-A"; behind any other it has no slot.
    if (contains(path, "pci1b4b,9182"))
        return behindBridge(0, "pci1b4b,9182") ? slots[0] : std::string();
    if (contains(path, "pci1b21,625")) {
        // Bridges 0 and 1 serve bays A and B, bridges 2 and 3 bays C and D; the port picks one of the two.
        struct Rule {
            int bridge;
            int port;
            int slot;
        };
        static const Rule rules[] = {{0, 0, 0}, {0, 1, 1}, {3, 0, 2}, {3, 1, 3},
                                     {1, 0, 0}, {1, 1, 1}, {2, 0, 2}, {2, 1, 3}};
        // The first fitting rule wins. Bridge 3 with "PRT1@1/" in the path gives slot 3, "Slot-D".
        // The slash at the end of the port text keeps "PRT1@1" from matching "PRT1@10".
        for (const auto& rule : rules) {
            const auto port = "PRT" + std::to_string(rule.port) + "@" + std::to_string(rule.port) + "/";
            if (behindBridge(rule.bridge, "pci1b21,625") && contains(path, port))
                return slots[rule.slot];
        }
    }
    return {};
}
