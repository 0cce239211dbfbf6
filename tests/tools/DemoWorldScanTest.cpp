/*
 * Runs the device scanner over demo worlds written to a temporary folder and checks the
 * enclosures, bays, volumes and events that result. A ScannedWorld loads settings and registry
 * from the folder and scans in its constructor, so a test starts from filled arrays. Changes to a
 * world go through the ulvane-world tool, which works on the folder alone. A change made before
 * construction is therefore picked up at once, while a later one needs the registry tree loaded
 * again and swapped in.
 */
#include "EventCenter/EventCenter.h"
#include "MachineSettingsFactory.h"
#include "System/PosixCommandRunner.h"
#include "ThunderboltDevice/DVSScanDevice.h"
#include "ThunderboltDevice/ThunderBoltMonitor.h"
#include "World.h"

#include "ChildProcess.h"
#include "TempDir.h"
#include "WorldFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

// The scanner over a world built by the tool, with the world's own free-space tool as a child process:
// what the program sees at start-up.
namespace {
struct ScannedWorld {
    // value() throws if the settings or the registry could not be loaded, so a broken world ends
    // the test here. release() moves ownership of the tree to the shared_ptr.
    explicit ScannedWorld(const std::filesystem::path& folder)
        : settings(MachineSettingsFactory::forWorld(folder).value()),
          registry(
              std::shared_ptr<const IORegistryTree>(World::open(folder)->loadRegistry().value().release())),
          scanner(registry, runner, settings) {
        // The option and the reset come first; the scans then fill the arrays that the tests read.
        scanner.setDetectOption("Ulvane");
        scanner.resetArray("All");
        scanner.scanTBDevice();
        scanner.scanOtherDevice();
        scanner.scanOtherTBDevice();
    }

    // Members are initialised in declaration order, so settings, runner and registry must stay
    // above the scanner that is constructed from them.
    MachineSettings settings;
    PosixCommandRunner runner;
    IORegistry registry;
    DVSScanDevice scanner;
};

// Counts the entry itself plus its whole subtree. The patterns are prefixes of a device number, so
// any name containing "pci1b21,612" counts whatever digit follows; a matching entry with two
// matching children gives 3.
int watchedControllersIn(const IORegistryEntry& entry) {
    const bool watched = entry.name.find("pci1b21,612") != std::string::npos ||
                         entry.name.find("pci1b21,625") != std::string::npos;
    int count = watched ? 1 : 0;
    for (const auto& child : entry.children())
        count += watchedControllersIn(*child);
    return count;
}
} // namespace

TEST(DemoWorldScanTest, TheEnclosureItsFourBaysTheStartupDiskAndTheUsbDiskAreFound) {
    TempDir dir;
    const auto world = buildDemoWorld(dir / "world", "ada");
    ScannedWorld scanned(world);
    const auto& scanner = scanned.scanner;

    // Stops the test unless there is exactly one enclosure, because tbArray()[0] is used below.
    ASSERT_EQ(scanner.tbArray().size(), 1u);
    std::map<std::string, std::shared_ptr<DVSHddInfo>> bays;
    // Keyed by bay, so the order of the scan does not matter. Two disks reporting the same bay, or
    // two without one, would share a key and bring the size below 4.
    for (const auto& disk : scanner.tbArray()[0]->hddArray())
        bays[disk->slotPath().value_or("?")] = disk;
    ASSERT_EQ(bays.size(), 4u);
    // Slot-D is left out because its disk is unformatted and is checked separately below.
    for (const char* bay : {"Slot-A", "Slot-B", "Slot-C"}) {
        ASSERT_TRUE(bays.count(bay)) << bay;
        const auto& disk = bays[bay];
        EXPECT_FALSE(disk->isUnFormated()) << bay;
        EXPECT_TRUE(disk->hddModel() && disk->hddSN() && disk->devPath()) << bay;
        ASSERT_FALSE(disk->bsdPathArray().empty()) << bay;
        const auto& volume = disk->bsdPathArray().front();
        ASSERT_TRUE(volume->mountPoint()) << bay;
        EXPECT_TRUE(volume->capacitySize() > 0 && volume->availableSize()) << bay;
    }
    // An empty optional compares unequal to a string, so a volume without a mount point fails the
    // check without being dereferenced.
    EXPECT_EQ(bays["Slot-A"]->bsdPathArray().front()->mountPoint(), scanned.settings.volumesRoot + "/Media");
    EXPECT_EQ(bays["Slot-B"]->bsdPathArray().front()->mountPoint(), scanned.settings.volumesRoot + "/Alpha");
    EXPECT_EQ(bays["Slot-C"]->bsdPathArray().front()->mountPoint(), scanned.settings.volumesRoot + "/Beta");
    // Looking up a missing key with [] would insert a null pointer, which the next line would
    // dereference.
    ASSERT_TRUE(bays.count("Slot-D"));
    EXPECT_TRUE(bays["Slot-D"]->isUnFormated());
    EXPECT_TRUE(bays["Slot-D"]->bsdPathArray().empty());

    ASSERT_EQ(scanner.otherDiskArray().size(), 2u);
    // The order counts here: the startup disk comes first and the USB disk second.
    const auto& startup = scanner.otherDiskArray()[0];
    ASSERT_FALSE(startup->bsdPathArray().empty());
    EXPECT_EQ(startup->bsdPathArray().front()->mountPoint(), "/");
    const auto& usb = scanner.otherDiskArray()[1];
    EXPECT_FALSE(usb->hddSN().has_value());
    ASSERT_FALSE(usb->bsdPathArray().empty());
    EXPECT_TRUE(usb->bsdPathArray().front()->mountPoint().has_value());
    EXPECT_EQ(scanner.machineModel(), DemoWorld::machineModel);
}

TEST(DemoWorldScanTest, PluggingAndUnpluggingTheSecondEnclosurePostsOneEventPerController) {
    TempDir dir;
    const auto world = buildDemoWorld(dir / "world", "ada");
    ScannedWorld scanned(world);
    EventCenter center;
    int attached = 0;
    int detached = 0;
    center.addObserver([&](const Notification&) { ++attached; }, "TBDeviceAttached");
    center.addObserver([&](const Notification&) { ++detached; }, "TBDeviceDeattached");
    ThunderBoltMonitor monitor(scanned.registry, center);
    // The observers are registered before this call, so an event posted for a device already
    // present would be counted and fail the check below.
    monitor.MonitorInit();
    EXPECT_EQ(attached, 0) << "devices present at start post nothing";

    const auto tool = std::string(ULVANE_BIN_DIR) + "/ulvane-world";
    // Replaces the tree held in memory with the one the tool has written. The counters are read
    // straight afterwards, so the test relies on the events being posted before replaceTree
    // returns.
    const auto reload = [&] {
        scanned.registry.replaceTree(
            std::shared_ptr<const IORegistryTree>(World::open(world)->loadRegistry().value().release()));
    };
    ASSERT_EQ(runChildProcess(tool, {"plug", (world / DemoWorld::secondEnclosurePlug).string(), "--world",
                                     world.string()})
                  .exitStatus,
              0);
    reload();
    const auto plug = DemoWorld::secondEnclosure();
    // Without this, a plug with no matching controller would let the next check pass as 0 == 0.
    ASSERT_GT(watchedControllersIn(*plug.entry), 0);
    EXPECT_EQ(attached, watchedControllersIn(*plug.entry));
    scanned.scanner.resetArray("All");
    scanned.scanner.scanTBDevice();
    EXPECT_EQ(scanned.scanner.tbArray().size(), 2u);

    // The tool is given the entry as name@location, or as the bare name when there is no location:
    // "X" at "2" becomes "X@2".
    const auto name = plug.entry->name + (plug.entry->location.empty() ? "" : "@" + plug.entry->location);
    ASSERT_EQ(runChildProcess(tool, {"unplug", name, "--world", world.string()}).exitStatus, 0);
    reload();
    EXPECT_EQ(detached, attached);
}

TEST(DemoWorldScanTest, AVolumeNameWithRunsOfBlanksKeepsItsMountPointWhole) {
    TempDir dir;
    const auto world = buildDemoWorld(dir / "world", "ada");
    const auto tool = std::string(ULVANE_BIN_DIR) + "/ulvane-world";
    // The name holds two blanks and travels as a single argument. The erase runs before the world
    // is scanned, so no reload is needed.
    const auto erase = runChildProcess(
        tool, {"diskutil", "--world", world.string(), "eraseDisk", "JHFS+", "My  Disk", "/dev/disk5"});
    ASSERT_EQ(erase.exitStatus, 0) << erase.errorOutput;

    ScannedWorld scanned(world);
    std::vector<std::string> mountPoints;
    // Collects every mount point in the enclosure, since the test does not assume which bay was
    // erased. A volume without one adds an empty string, which can never equal the expected path.
    for (const auto& disk : scanned.scanner.tbArray().at(0)->hddArray()) {
        for (const auto& volume : disk->bsdPathArray())
            mountPoints.push_back(volume->mountPoint().value_or(""));
    }
    const std::string expected = scanned.settings.volumesRoot + "/My  Disk";
    EXPECT_NE(std::find(mountPoints.begin(), mountPoints.end(), expected), mountPoints.end())
        << "no volume at " << expected;
}
