/*
 * Checks which disk names VolumeAutomounter::makerDisks picks when the devices come from a
 * umockdev testbed. Each fixture is read into LinuxDevices, a registry is built from those, and
 * the scanner works on that registry. makerDisks then gets both the scanner and the same device
 * list.
 */
#include "LinuxDevices.h"
#include "LiveRegistry.h"
#include "VolumeAutomounter.h"

#include "TempDir.h"
#include "UmockdevTestbed.h"

#include "System/PosixCommandRunner.h"
#include "ThunderboltDevice/DVSScanDevice.h"

#include <gtest/gtest.h>

namespace {
// The maker's disks among what the scanner finds on a testbed, nothing mounted.
std::set<std::string> makerDisksOn(const std::string& fixture) {
    // The fixture has to be loaded before LinuxDevices::read, which takes its devices from the
    // testbed.
    UmockdevTestbed testbed;
    testbed.addFile(std::string(ULVANE_FIXTURES_DIR) + "/live/" + fixture);
    TempDir dir;
    writeFile(dir / "mountinfo", "");
    const LinuxDevices devices = LinuxDevices::read((dir / "mountinfo").string());
    IORegistry registry(LiveRegistry::build(devices, std::nullopt));
    PosixCommandRunner runner;
    MachineSettings settings;
    settings.freeSpaceCommand = "/bin/true";
    DVSScanDevice scanner(registry, runner, settings);
    scanner.setDetectOption("Ulvane");
    scanner.resetArray("All");
    scanner.scanTBDevice();
    scanner.scanOtherDevice();
    scanner.scanOtherTBDevice();
    return VolumeAutomounter::makerDisks(scanner, devices);
}
} // namespace

TEST(VolumeAutomounterTestbedTest, OnlyTheDisksOfTheMakersDevicesAreItsOwn) {
    // The sets are compared whole, so an extra disk fails as surely as a missing one.
    EXPECT_EQ(makerDisksOn("one-enclosure.umockdev"), (std::set<std::string>{"sda", "sdb", "sdc", "sdd"}))
        << "every bay, the blank one too";
    EXPECT_EQ(makerDisksOn("usb-and-other-thunderbolt.umockdev"), std::set<std::string>{"sdg"})
        << "the maker's USB disk, not the disk behind another vendor's dock";
}
