/*
 * Runs one enclosure scan with a real child process. A registry with one enclosure and one disk is
 * built in memory, a shell script prints the free-space lines, and the scanner joins the two by
 * device node. The script must be written and made executable before the scan starts.
 */
#include "ThunderboltDevice/DVSScanDevice.h"

#include "BuildSettings.h"
#include "System/PosixCommandRunner.h"
#include "RegistryBuilder.h"
#include "TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>

// The scanner with the program's own child-process runner and a free-space tool that, like a world's,
// needs its arguments and reads its standard input to the end.
TEST(DVSScanDevicePosixTest, MountPointsComeFromARealFreeSpaceTool) {
    TempDir dir;
    const auto tool = dir / "df";
    // The script exits with 3 before printing if the arguments are wrong, so a lost or merged
    // argument shows up as missing sizes. The cat ends only when standard input does, so an input
    // left open would hang the scan.
    writeFile(tool, "#!/bin/sh\n"
                    "[ \"$1\" = --world ] && [ \"$2\" = \"$3\" ] || exit 3\n"
                    "cat >/dev/null\n"
                    "echo 'Filesystem 512-blocks Used Available Capacity iused ifree %iused Mounted on'\n"
                    "echo '/dev/disk4s1 200 50 150 25% 1 1 0% /Volumes/Slot A'\n");
    std::filesystem::permissions(tool, std::filesystem::perms::owner_all);

    RegistryBuilder b;
    auto& box = b.add(b.root(), "IOThunderboltSwitchType3@0", "IOThunderboltSwitch",
                      {{"Device Vendor ID", {std::int64_t{BuildSettings::tbVendorID}}},
                       {"Device Model ID", {std::int64_t{BuildSettings::enclosureModelIDs[2]}}}});
    // The PCI branch is not below the switch in the tree. Its Thunderbolt Path, which names a port
    // of the switch, is what ties the disk to the enclosure.
    auto& pci =
        b.add(b.root(), "pci-bridge@10", "IOPCIDevice",
              {{"Thunderbolt Path", {IORegistry::IORegistryEntryGetPath(&box) + "/IOThunderboltPort@7"}}});
    // The path now holds pci-bridge@1/IOPP/pci1b21,612@0, which gives Slot-B.
    auto& controller = b.add(b.add(b.add(pci, "pci-bridge@1", "IOPCIDevice"), "IOPP", "IOPCI2PCIBridge"),
                             "pci1b21,612@0", "IOPCIDevice");
    auto& driver = b.add(controller, "AppleAHCIDiskDriver", "AppleAHCIDiskDriver",
                         {{"Physical Interconnect Location", {"External"}}});
    auto& whole =
        b.add(driver, "disk4", "IOMedia", {{"BSD Name", {"disk4"}}, {"Whole", {true}}, {"Open", {true}}});
    b.add(whole, "disk4s1", "IOMedia",
          {{"BSD Name", {"disk4s1"}}, {"Whole", {false}}, {"Open", {true}}, {"Leaf", {true}}});
    IORegistry registry(b.build());

    MachineSettings settings;
    settings.freeSpaceCommand = tool.string();
    settings.freeSpaceArguments = {"--world", dir.path().string(), dir.path().string()};
    PosixCommandRunner runner;
    DVSScanDevice scanner(registry, runner, settings);
    scanner.scanTBDevice();

    ASSERT_EQ(scanner.tbArray().size(), 1u);
    ASSERT_EQ(scanner.tbArray()[0]->hddArray().size(), 1u);
    const auto& disk = *scanner.tbArray()[0]->hddArray()[0];
    EXPECT_EQ(disk.slotPath(), "Slot-B");
    ASSERT_EQ(disk.bsdPathArray().size(), 1u);
    EXPECT_EQ(disk.bsdPathArray()[0]->mountPoint(), "/Volumes/Slot A");
    // The sizes are the second and fourth fields as printed, 200 and 150, with no conversion from
    // blocks to bytes.
    EXPECT_EQ(disk.bsdPathArray()[0]->capacitySize(), 200);
    EXPECT_EQ(disk.bsdPathArray()[0]->availableSize(), 150);
}
