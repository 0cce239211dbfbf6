/*
 * Builds the demo world with the tool and checks the result through the registry and machine files
 * and the folders on disk. The registry tests pick entries by kind, narrow them by property, walk
 * down to their media and look the device nodes up among the mounts, so the two files have to
 * agree with each other. One demo is built for the whole suite and is only read; the tests that
 * change or refuse a folder make their own.
 */
#include "TempDir.h"
#include "WorldTool.h"

#include "BuildSettings.h"
#include "MachineDescription.h"
#include "RegistryEditing.h"
#include "RegistrySnapshot.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {
// Gives a pointer into the entry's own property map, or null when the key is absent, so it is
// valid only while the tree lives and the property stays in place.
const IORegistryValue* property(const IORegistryEntry& entry, const std::string& key) {
    const auto found = entry.properties.find(key);
    return found == entry.properties.end() ? nullptr : &found->second;
}

// A missing key and a value of another type both give an empty optional. Comparing that with a
// number is simply false, so callers can filter entries without checking for the key first.
std::optional<std::int64_t> numberOf(const IORegistryEntry& entry, const std::string& key) {
    const IORegistryValue* value = property(entry, key);
    const auto* number = value ? std::get_if<std::int64_t>(&value->value) : nullptr;
    return number ? std::optional<std::int64_t>(*number) : std::nullopt;
}

std::optional<bool> flagOf(const IORegistryEntry& entry, const std::string& key) {
    const IORegistryValue* value = property(entry, key);
    const auto* flag = value ? std::get_if<bool>(&value->value) : nullptr;
    return flag ? std::optional<bool>(*flag) : std::nullopt;
}

// Missing or non-text values become an empty string, so the checks for non-empty text below also
// catch an absent property.
std::string textOf(const IORegistryEntry& entry, const std::string& key) {
    const IORegistryValue* value = property(entry, key);
    return value && value->text() ? *value->text() : std::string();
}

// Matches through the class hierarchy of the tree and not by exact class name, so subclasses are
// found too. The pointers belong to the tree, and their order is the order in which forEach visits
// the entries.
std::vector<IORegistryEntry*> entriesOfKind(const IORegistryTree& tree, const std::string& className) {
    std::vector<IORegistryEntry*> found;
    RegistryEditing::forEach(*tree.root, [&](IORegistryEntry& entry) {
        if (isKindOf(tree, entry.className, className))
            found.push_back(&entry);
    });
    return found;
}

// The volumes the disk pass would list for an enclosure disk, and whether its whole medium is open.
struct Walk {
    // Stays empty when no whole medium was met, which differs from false, the state of a blank
    // disk.
    std::optional<bool> wholeOpen;
    std::string wholeNode;
    std::vector<std::string> volumes;
};

// Sorts the media below a driver: one flagged Whole sets the first two fields, and any other
// counts as a volume only if it is both open and a leaf. A blank disk therefore gives wholeOpen
// false and no volumes. If several whole media were present, the last one visited would win.
Walk walkMedia(IORegistryEntry& driver) {
    Walk walk;
    RegistryEditing::forEach(driver, [&](IORegistryEntry& medium) {
        // The walk starts with the driver itself, which is not a medium.
        if (&medium == &driver)
            return;
        if (flagOf(medium, "Whole") == true) {
            walk.wholeOpen = flagOf(medium, "Open");
            walk.wholeNode = "/dev/" + textOf(medium, "BSD Name");
        } else if (flagOf(medium, "Open") == true && flagOf(medium, "Leaf") == true) {
            walk.volumes.push_back("/dev/" + textOf(medium, "BSD Name"));
        }
    });
    return walk;
}

// Drops one trailing slash and then the last component, so "IOService:/a/b/" becomes
// "IOService:/a/b" and then "IOService:/a". Without the first step only the slash would go. Text
// without a slash comes back whole, since rfind then gives npos.
std::string parentPath(std::string path) {
    if (!path.empty() && path.back() == '/')
        path.pop_back();
    return path.substr(0, path.rfind('/'));
}

class DemoCommandTest : public testing::Test {
protected:
    // Runs once for the suite, so the tests that share this world must not change it.
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        const auto result = runWorldTool({"demo", (dir_->path() / "demo").string(), "--login", "ada"});
        ASSERT_EQ(result.exitStatus, 0) << result.errorOutput;
    }
    static void TearDownTestSuite() { delete dir_; }

    static fs::path world() { return dir_->path() / "demo"; }

    // Owned by the suite: created in SetUpTestSuite and deleted in TearDownTestSuite, which also
    // bounds the life of the paths from world().
    static TempDir* dir_;
};

TempDir* DemoCommandTest::dir_ = nullptr;
} // namespace

TEST_F(DemoCommandTest, EnclosureDisksAreTiedToTheSwitchAndSitInBaysAToD) {
    const auto tree = RegistrySnapshot::load(world() / "registry.json");
    ASSERT_TRUE(tree) << tree.error();
    std::vector<IORegistryEntry*> enclosures;
    for (IORegistryEntry* entry : entriesOfKind(*tree.value(), "IOThunderboltSwitch")) {
        // A switch without the property gives an empty optional, which equals no vendor number, so
        // it is passed over.
        if (numberOf(*entry, "Device Vendor ID") == BuildSettings::tbVendorID)
            enclosures.push_back(entry);
    }
    ASSERT_EQ(enclosures.size(), 1u);
    const IORegistryEntry& tbSwitch = *enclosures.front();
    const auto model = numberOf(tbSwitch, "Device Model ID");
    ASSERT_TRUE(model);
    EXPECT_TRUE(std::find(std::begin(BuildSettings::enclosureModelIDs),
                          std::end(BuildSettings::enclosureModelIDs),
                          *model) != std::end(BuildSettings::enclosureModelIDs));
    EXPECT_EQ(numberOf(tbSwitch, "Depth"), 1);
    EXPECT_FALSE(textOf(tbSwitch, "Device Model Name").empty());
    // The upstream switch sits two levels above the enclosure switch, with one entry between them.
    EXPECT_TRUE(numberOf(*tbSwitch.parent()->parent(), "UID")) << "the upstream switch carries a UID";

    std::vector<IORegistryEntry*> disks;
    for (IORegistryEntry* driver : entriesOfKind(*tree.value(), "AppleAHCIDiskDriver")) {
        if (textOf(*driver, "Physical Interconnect Location") == "External")
            disks.push_back(driver);
    }
    ASSERT_EQ(disks.size(), 4u);
    const auto mounts = MachineDescription::load(world() / "machine.json");
    ASSERT_TRUE(mounts) << mounts.error();
    const std::vector<std::string> volumeNames = {"Media", "Alpha", "Beta"};
    // The index serves as the bay number, so this relies on the walk meeting the disks in bay
    // order. The path check pins that down: the disk at index 2 must lie below
    // "pci-bridge@2/IOPP/pci1b21,612".
    for (std::size_t bay = 0; bay < disks.size(); ++bay) {
        IORegistryEntry& driver = *disks[bay];
        const std::string path = RegistrySnapshot::pathOf(driver);
        EXPECT_LE(path.size(), kIORegistryPathLimit);
        EXPECT_NE(path.find("pci-bridge@" + std::to_string(bay) + "/IOPP/pci1b21,612"), std::string::npos)
            << path;
        const std::string model = textOf(driver, "Model");
        EXPECT_TRUE(model.back() == ' ' || model.front() == ' ') << "the model carries padding blanks";
        EXPECT_FALSE(textOf(driver, "Serial Number").empty());

        // Climbs from the disk to the nearest entry that holds the path property. The loop ends at
        // null above the root, which the next assertion reports. The parent of the path found must
        // be the switch, and that ties the disk to this enclosure.
        const IORegistryEntry* carrier = &driver;
        while (carrier && !property(*carrier, "Thunderbolt Path"))
            carrier = carrier->parent();
        ASSERT_NE(carrier, nullptr);
        EXPECT_EQ(parentPath(textOf(*carrier, "Thunderbolt Path")), RegistrySnapshot::pathOf(tbSwitch));

        const Walk walk = walkMedia(driver);
        // The last bay is present but blank: its whole medium exists and is closed. It has no name
        // in volumeNames, so the loop must move on before the lookup below.
        if (bay == 3) {
            EXPECT_EQ(walk.wholeOpen, false) << "Slot-D is blank";
            EXPECT_TRUE(walk.volumes.empty());
            continue;
        }
        EXPECT_EQ(walk.wholeOpen, true);
        ASSERT_EQ(walk.volumes.size(), 1u) << "only the data partition counts; the EFI partition is not open";
        const MountEntry* mount = mounts->mountOf(walk.volumes[0]);
        ASSERT_NE(mount, nullptr) << walk.volumes[0];
        EXPECT_EQ(mount->volumeName(), volumeNames[bay]);
    }
    // Each name match adds 1. The total of four includes the controller of the blank bay, so an
    // empty disk must not cost its bay the controller.
    int controllers = 0;
    for (IORegistryEntry* device : entriesOfKind(*tree.value(), "IOPCIDevice"))
        controllers += device->name == "pci1b21,612";
    EXPECT_EQ(controllers, 4);
}

TEST_F(DemoCommandTest, StartupDiskAndUsbDiskAreThereAndMounted) {
    const auto tree = RegistrySnapshot::load(world() / "registry.json");
    ASSERT_TRUE(tree) << tree.error();
    const auto machine = MachineDescription::load(world() / "machine.json");
    ASSERT_TRUE(machine) << machine.error();

    std::vector<IORegistryEntry*> internal;
    for (IORegistryEntry* driver : entriesOfKind(*tree.value(), "AppleAHCIDiskDriver")) {
        if (textOf(*driver, "Physical Interconnect Location") == "Internal")
            internal.push_back(driver);
    }
    ASSERT_EQ(internal.size(), 1u);
    const Walk system = walkMedia(*internal.front());
    ASSERT_EQ(system.volumes.size(), 1u);
    ASSERT_NE(machine->mountOf(system.volumes[0]), nullptr);
    EXPECT_TRUE(machine->mountOf(system.volumes[0])->isStartup());
    EXPECT_TRUE(fs::is_directory(world() / "Users/ada/Documents"));

    std::vector<IORegistryEntry*> usb;
    for (IORegistryEntry* device : entriesOfKind(*tree.value(), "IOUSBDevice")) {
        const auto vendor = numberOf(*device, "idVendor");
        // Either vendor number is accepted, but only one such device may exist in the whole
        // registry.
        if (vendor == BuildSettings::dorvishUSBVendorID || vendor == BuildSettings::ulvaneUSBVendorID)
            usb.push_back(device);
    }
    ASSERT_EQ(usb.size(), 1u);
    // A missing speed counts as 0 and so fails the check.
    EXPECT_GE(numberOf(*usb.front(), "Device Speed").value_or(0), 3);
    const std::string usbPath = RegistrySnapshot::pathOf(*usb.front());
    // Takes the text after the last slash, the device's own path component. A storage service
    // belongs to this device if that component occurs in the service's path, which holds for
    // entries below it.
    const std::string component = usbPath.substr(usbPath.rfind('/') + 1);
    std::vector<IORegistryEntry*> storage;
    for (IORegistryEntry* entry : entriesOfKind(*tree.value(), "IOBlockStorageServices")) {
        if (RegistrySnapshot::pathOf(*entry).find(component) != std::string::npos)
            storage.push_back(entry);
    }
    ASSERT_EQ(storage.size(), 1u);
    const IORegistryValue* characteristics = property(*storage.front(), "Device Characteristics");
    ASSERT_TRUE(characteristics && characteristics->table());
    EXPECT_TRUE(characteristics->table()->count("Vendor Name") &&
                characteristics->table()->count("Product Name"));
    std::vector<std::string> nodes = RegistryEditing::deviceNodes(*storage.front());
    // A device node may have no mount, so the pointer is tested before it is used. One mounted
    // node that is not the startup volume is enough.
    const bool mounted = std::any_of(nodes.begin(), nodes.end(), [&](const std::string& node) {
        return machine->mountOf(node) && !machine->mountOf(node)->isStartup();
    });
    EXPECT_TRUE(mounted);
}

TEST_F(DemoCommandTest, MediaHoldsHundredsOfFilesSomeLargeAndBetaIsTooSmallForThemAll) {
    std::uintmax_t bytes = 0;
    int files = 0;
    int large = 0;
    for (const auto& item : fs::recursive_directory_iterator(world() / "Volumes/Media")) {
        if (!item.is_regular_file())
            continue;
        ++files;
        bytes += item.file_size();
        // The limit is 8 MiB, or 8388608 bytes, and a file of exactly that size counts as large.
        large += item.file_size() >= (8u << 20);
    }
    EXPECT_GE(files, 300);
    EXPECT_GE(large, 3);
    // The bounds are 20 MiB and 200 MiB: enough data for a copy to take a while, yet small enough
    // to create in a test.
    EXPECT_GT(bytes, 20u << 20);
    EXPECT_LT(bytes, 200u << 20);
    const auto machine = MachineDescription::load(world() / "machine.json");
    std::map<std::string, std::uintmax_t> capacity;
    // Mount sizes are in 512-byte blocks. The cast comes before the multiplication so that the
    // product is computed in the wide type. As Media holds more than 20 MiB, or 20971520 bytes,
    // Alpha needs more than 40960 blocks to pass below.
    for (const MountEntry& mount : machine->mounts)
        capacity[mount.volumeName()] = static_cast<std::uintmax_t>(mount.blocks) * 512;
    EXPECT_LT(capacity.at("Beta"), bytes);
    EXPECT_GT(capacity.at("Alpha"), bytes);
}

TEST_F(DemoCommandTest, RefreshRestoresTheStartingStateAndKeepsOtherFiles) {
    // This test alters its world, so it cannot use the one shared by the suite.
    TempDir dir;
    const std::string folder = (dir / "demo").string();
    ASSERT_EQ(runWorldTool({"demo", folder, "--login", "ada"}).exitStatus, 0);
    const std::string registry = readFile(dir / "demo/registry.json");
    // One file is added, one demo file is removed, one disk is erased under a new name and one is
    // ejected. The refresh has to undo the last three and leave the added file alone.
    writeFile(dir / "demo/Volumes/Beta/copied.txt", "a copy");
    fs::remove(dir / "demo/Volumes/Media/Video/clip-1.mov");
    ASSERT_EQ(runWorldTool({"diskutil", "--world", folder, "eraseDisk", "JHFS+", "Renamed", "/dev/disk5"})
                  .exitStatus,
              0);
    ASSERT_EQ(runWorldTool({"diskutil", "--world", folder, "eject", "/dev/disk2"}).exitStatus, 0);

    const auto refreshed = runWorldTool({"demo", folder, "--login", "ada"});
    ASSERT_EQ(refreshed.exitStatus, 0) << refreshed.errorOutput;
    // The registry must come back byte for byte, so building it has to give the same text on each
    // run.
    EXPECT_EQ(readFile(dir / "demo/registry.json"), registry);
    EXPECT_EQ(fs::file_size(dir / "demo/Volumes/Media/Video/clip-1.mov"), 8u << 20);
    EXPECT_EQ(readFile(dir / "demo/Volumes/Beta/copied.txt"), "a copy");
    EXPECT_TRUE(fs::is_directory(dir / "demo/Volumes/Alpha"));
    // The volume made by the erase must disappear, or its folder would stay behind without
    // belonging to the starting state.
    EXPECT_FALSE(fs::exists(dir / "demo/Volumes/Renamed"));
    EXPECT_TRUE(fs::is_directory(dir / "demo/Volumes/Travel"));
}

TEST_F(DemoCommandTest, RefusesAFolderThatHoldsSomethingElse) {
    TempDir dir;
    // A folder that is not empty and holds no world must be refused before anything is written,
    // hence the checks that the note is intact and no registry has appeared.
    writeFile(dir / "notes.txt", "mine");
    const auto result = runWorldTool({"demo", dir.path().string()});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.errorOutput.find("is not a world"), std::string::npos) << result.errorOutput;
    EXPECT_EQ(readFile(dir / "notes.txt"), "mine");
    EXPECT_FALSE(fs::exists(dir / "registry.json"));
}
