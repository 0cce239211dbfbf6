/*
 * Checks how a scan turns a device registry tree into three lists: multi-bay Thunderbolt
 * enclosures, other disks and other Thunderbolt devices. A typical test fills the tree of a
 * ScanMachine, sets the text its free-space tool prints, then takes the scanner and runs one or
 * more passes. The registry gives devices, disks and volumes; the tool's lines add sizes and mount
 * points by device node, and the mount table helps where the tool printed question marks. Passes
 * append to the lists and resetArray empties them, so the order of these calls decides what a list
 * holds.
 */
#include "ThunderboltDevice/DVSScanDevice.h"

#include "ScanMachine.h"
#include "System/Diagnostics.h"

#include <gtest/gtest.h>

using namespace scan_machine;

namespace {
// Lists the bays in the order of the disks. An absent slot path gets its own marker, because the
// empty text is a real result: a disk whose bay is not known.
std::vector<std::string> slotsOf(const DVSThunderboltInfo& device) {
    std::vector<std::string> slots;
    for (const auto& disk : device.hddArray())
        slots.push_back(disk->slotPath().value_or("<absent>"));
    return slots;
}

std::vector<std::string> volumesOf(const DVSHddInfo& disk) {
    std::vector<std::string> nodes;
    for (const auto& volume : disk.bsdPathArray())
        nodes.push_back(volume->devPath().value_or("<absent>"));
    return nodes;
}

// Collects diagnostics for as long as it lives and puts the earlier sink back at its end, so
// captures must end in the reverse order of their start. The sink holds a pointer to this object,
// which therefore must stay where it was built.
class CapturedDiagnostics {
public:
    CapturedDiagnostics()
        : previous_(Diagnostics::setSink([this](const std::string& l) { lines.push_back(l); })) {}
    ~CapturedDiagnostics() { Diagnostics::setSink(previous_); }
    // Declared before previous_, whose initialiser installs the sink: the vector must exist before
    // the first line can arrive.
    std::vector<std::string> lines;

private:
    Diagnostics::Sink previous_;
};
} // namespace

TEST(DVSScanDeviceTest, SlotPathFollowsTheBayRules) {
    // A pci1b21,612 has one disk per bridge, so bridges 0 to 3 are bays A to D. A pci1b21,625 has
    // two ports: bridges 0 and 1 both serve A and B, bridges 2 and 3 both serve C and D, and the
    // port picks one of the pair. For example, bridge 3 with PRT1 is Slot-D. Whatever fits no rule
    // gives the empty text.
    const struct {
        const char* path;
        const char* slot;
    } cases[] = {
        {"IOService:/x/pci-bridge@0/IOPP/pci1b21,612@0/AppleAHCIDiskDriver", "Slot-A"},
        {"IOService:/x/pci-bridge@1/IOPP/pci1b21,612@0/AppleAHCIDiskDriver", "Slot-B"},
        {"IOService:/x/pci-bridge@2/IOPP/pci1b21,612@0/AppleAHCIDiskDriver", "Slot-C"},
        {"IOService:/x/pci-bridge@3/IOPP/pci1b21,612@0/AppleAHCIDiskDriver", "Slot-D"},
        {"IOService:/x/pci-bridge@4/IOPP/pci1b21,612@0/AppleAHCIDiskDriver", ""},
        // The single-port rule decides even when a two-port controller is named too.
        {"IOService:/pci-bridge@4/IOPP/pci1b21,612@0/pci-bridge@0/IOPP/pci1b21,625@0/PRT0@0/d", ""},
        {"IOService:/x/pci-bridge@0/IOPP/pci1b4b,9182@0/PRT1@1/AppleAHCIDiskDriver", "Slot-A"},
        {"IOService:/x/pci-bridge@1/IOPP/pci1b4b,9182@0/PRT0@0/AppleAHCIDiskDriver", ""},
        {"IOService:/x/pci-bridge@0/IOPP/pci1b21,625@0/PRT0@0/AppleAHCIDiskDriver", "Slot-A"},
        {"IOService:/x/pci-bridge@0/IOPP/pci1b21,625@0/PRT1@1/AppleAHCIDiskDriver", "Slot-B"},
        {"IOService:/x/pci-bridge@1/IOPP/pci1b21,625@0/PRT0@0/AppleAHCIDiskDriver", "Slot-A"},
        {"IOService:/x/pci-bridge@1/IOPP/pci1b21,625@0/PRT1@1/AppleAHCIDiskDriver", "Slot-B"},
        {"IOService:/x/pci-bridge@2/IOPP/pci1b21,625@0/PRT0@0/AppleAHCIDiskDriver", "Slot-C"},
        {"IOService:/x/pci-bridge@2/IOPP/pci1b21,625@0/PRT1@1/AppleAHCIDiskDriver", "Slot-D"},
        {"IOService:/x/pci-bridge@3/IOPP/pci1b21,625@0/PRT0@0/AppleAHCIDiskDriver", "Slot-C"},
        {"IOService:/x/pci-bridge@3/IOPP/pci1b21,625@0/PRT1@1/AppleAHCIDiskDriver", "Slot-D"},
        {"IOService:/x/pci-bridge@3/IOPP/pci1b21,625@0/PRT2@2/AppleAHCIDiskDriver", ""},
        {"IOService:/x/pci-bridge@3/IOPP/pci1b21,625@0/PRT1@1", ""}, // the port needs its slash
        {"IOService:/x/pci-bridge@5/IOPP/pci1b21,625@0/PRT0@0/AppleAHCIDiskDriver", ""},
        {"IOService:/x/pci-bridge@0/IOPP/pci8086,1234@0/AppleAHCIDiskDriver", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DVSScanDevice::getTBHDDSlotPath(c.path), c.slot) << c.path;
}

TEST(DVSScanDeviceTest, FreeSpaceLinesGiveNodeSizesAndMountPoint) {
    // The fields are node, capacity, used, available, four more that the result does not keep, and
    // then the mount point. The header, devfs and map lines do not begin with the wanted prefix,
    // which leaves five of the eight lines.
    const std::string output = "Filesystem 512-blocks Used Available Capacity iused ifree %iused Mounted on\n"
                               "/dev/disk1s1 976490576 600000000 376490576 62% 1000 4881452880 0% /\n"
                               "devfs 391 391 0 100% 677 0 100% /dev\n"
                               "/dev/disk4s2\t 7812499  2  7812497 1% 2 4294967277 0%   /Volumes/My  Disk  \n"
                               "/dev/disk5s1 2 0 2 0% 1 2 0%\n"
                               "/dev/disk6s1 12x 0 -- 0% 1 2 0% /Volumes/Odd\n"
                               "/dev/disk7s1 100\n"
                               "map auto_home 0 0 0 100% 0 0 100% /System/Volumes/Data/home";
    const auto lines = DVSScanDevice::parseFreeSpace(output, "/dev/disk");
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].devPath, "/dev/disk1s1");
    EXPECT_EQ(lines[0].mountPoint, "/");
    EXPECT_EQ(lines[0].capacitySize, 976490576);
    EXPECT_EQ(lines[0].availableSize, 376490576);
    // The blanks between the eighth field and the mount point are skipped, but those inside and
    // after the name belong to it. Splitting the whole line at blanks would lose them.
    EXPECT_EQ(lines[1].mountPoint, "/Volumes/My  Disk  ") << "the mount point runs to the end of the line";
    EXPECT_EQ(lines[1].capacitySize, 7812499);
    EXPECT_EQ(lines[2].mountPoint, "") << "eight fields give the empty mount point";
    EXPECT_EQ(lines[2].capacitySize, 2);
    EXPECT_EQ(lines[2].availableSize, 2);
    // "12x" must not be read as 12: a field counts only if all of it is a number. The line itself
    // is kept with its node and mount point.
    EXPECT_EQ(lines[3].capacitySize, std::nullopt) << "not a number";
    EXPECT_EQ(lines[3].availableSize, std::nullopt);
    EXPECT_EQ(lines[3].mountPoint, "/Volumes/Odd");
    EXPECT_EQ(lines[4].capacitySize, 100);
    EXPECT_EQ(lines[4].availableSize, std::nullopt) << "a short line has no free-space field";

    const auto otherPrefix =
        DVSScanDevice::parseFreeSpace("/dev/sda1 10 5 5 50% 1 1 50% /mnt\n/dev/disk1 1 1 1\n", "/dev/sd");
    ASSERT_EQ(otherPrefix.size(), 1u);
    EXPECT_EQ(otherPrefix[0].devPath, "/dev/sda1");
    EXPECT_TRUE(DVSScanDevice::parseFreeSpace("", "/dev/disk").empty());
}

// Two enclosures, one chained behind the other, share the registry with devices that must not be
// listed. Each disk has to end up in the enclosure whose PCI branch it hangs on, with its bay, its
// volumes and their free space.
TEST(DVSScanDeviceTest, EnclosureScanTiesDisksToTheirEnclosureAndBay) {
    ScanMachine m;
    auto& first = m.addSwitch(m.b.root(), "IOThunderboltSwitchType3@0", switchProperties(kQuad, 100, 0));
    // This port lies between the two switches and has no UID, so the search for the parent of the
    // second one must go on past it to the first.
    auto& port = m.b.add(first, "IOThunderboltPort@7", "IOThunderboltPort");
    auto& second = m.addSwitch(port, "IOThunderboltSwitchType3@1", switchProperties(kDuo, 200, 1));
    m.addSwitch(m.b.root(), "IOThunderboltSwitchType3@2", switchProperties(kOtherModel, 300, 0));
    auto notOurs = switchProperties(kQuad, 400, 0);
    // The model is that of a multi-bay enclosure; only the vendor differs, so a check of the model
    // alone would list this switch.
    notOurs["Device Vendor ID"] = {std::int64_t{0x1234}};
    m.addSwitch(m.b.root(), "IOThunderboltSwitchType3@3", notOurs);

    auto& pciFirst = m.pciOf(first, "pci-bridge@10");
    auto& pciSecond = m.pciOf(second, "pci-bridge@20");
    // Disk drivers come in an order unrelated to the enclosures.
    m.addFormattedDisk(
        m.addDisk(pciSecond, "pci1b21,625", 3, 1, {{"Model", {"D"}}, {"Serial Number", {"SD"}}}), "disk7");
    // Blanks and tabs around the model and the serial number are cut off, while the two spaces
    // inside the model stay.
    m.addFormattedDisk(m.addDisk(pciFirst, "pci1b21,612", 0, std::nullopt,
                                 {{"Model", {" \tWD  Red 4TB \t "}}, {"Serial Number", {"  WX-1 "}}}),
                       "disk4");
    m.addFormattedDisk(m.addDisk(pciFirst, "pci1b21,612", 2, std::nullopt, {{"Model", {"C"}}}), "disk5");
    // This controller on bridge 1 fits no bay rule. The disk must still be listed, with an empty
    // slot path.
    m.addDisk(pciFirst, "pci1b4b,9182", 1, 0, {{"Model", {"unknown bay"}}});
    m.addDisk(pciSecond, "pci1b21,625", 1, 0, {{"Model", {"A"}}});
    // No enclosure stands above this disk, so neither enclosure may claim it although its
    // controller fits a bay rule.
    m.addDisk(m.b.root(), "pci1b21,612", 0, std::nullopt, {{"Model", {"no thunderbolt"}}});
    m.setFreeSpace("Filesystem 512-blocks Used Available Capacity iused ifree %iused Mounted on\n"
                   "/dev/disk4s1 7812499 2 7812497 1% 2 4294967277 0% /Volumes/My  Disk\n"
                   "/dev/disk5s10 100 50 50 50% 1 1 50% /Volumes/Other\n");
    const auto firstPath = IORegistry::IORegistryEntryGetPath(&first);
    const auto secondPath = IORegistry::IORegistryEntryGetPath(&second);

    auto& scanner = m.scanner();
    scanner.scanTBDevice();

    const auto& tb = scanner.tbArray();
    ASSERT_EQ(tb.size(), 2u) << "another model and another vendor are not multi-bay enclosures";
    EXPECT_EQ(tb[0]->moduleName(), "Box 100");
    EXPECT_EQ(tb[0]->uid(), 100);
    EXPECT_EQ(tb[0]->depth(), 0);
    EXPECT_EQ(tb[0]->parentTb(), std::nullopt);
    EXPECT_EQ(tb[0]->routeSring(), 101);
    EXPECT_EQ(tb[0]->portNum(), 0.0f);
    EXPECT_EQ(tb[0]->tbPath(), firstPath);
    EXPECT_EQ(tb[0]->state(), 4);
    EXPECT_EQ(tb[0]->moduleID(), kQuad);
    EXPECT_EQ(tb[0]->vendorID(), kVendor);
    EXPECT_EQ(tb[0]->vendorName(), "Ulvane");
    EXPECT_EQ(tb[1]->tbPath(), secondPath);
    EXPECT_EQ(tb[1]->parentTb(), 100) << "the UID of the nearest entry above the daisy-chained switch";

    // The disks keep the order in which the registry gives them and are not sorted by bay, as D
    // before A in the second enclosure shows.
    EXPECT_EQ(slotsOf(*tb[0]), (std::vector<std::string>{"Slot-A", "Slot-C", ""}));
    EXPECT_EQ(slotsOf(*tb[1]), (std::vector<std::string>{"Slot-D", "Slot-A"}));

    const auto& slotA = *tb[0]->hddArray()[0];
    EXPECT_EQ(slotA.hddModel(), "WD  Red 4TB");
    EXPECT_EQ(slotA.hddSN(), "WX-1");
    EXPECT_EQ(slotA.devPath(), "/dev/disk4");
    EXPECT_EQ(slotA.diskSize(), 1'000'000) << "bytes, never scaled";
    EXPECT_FALSE(slotA.isUnFormated());
    ASSERT_EQ(volumesOf(slotA), (std::vector<std::string>{"/dev/disk4s1"}));
    EXPECT_EQ(slotA.bsdPathArray()[0]->mountPoint(), "/Volumes/My  Disk");
    EXPECT_EQ(slotA.bsdPathArray()[0]->capacitySize(), 7812499);
    EXPECT_EQ(slotA.bsdPathArray()[0]->availableSize(), 7812497);

    const auto& slotC = *tb[0]->hddArray()[1];
    EXPECT_EQ(slotC.hddSN(), std::nullopt) << "no serial number is absent, not empty";
    // The tool's line is for disk5s10, which begins with the text disk5s1. Nodes must be compared
    // whole, or this volume would get the sizes of another.
    EXPECT_EQ(slotC.bsdPathArray()[0]->mountPoint(), std::nullopt) << "disk5s10 does not name disk5s1";
    EXPECT_EQ(slotC.bsdPathArray()[0]->capacitySize(), std::nullopt);

    EXPECT_EQ(m.runner.calls().size(), 1u);
    // The configured tool here is cat, which prints the prepared text. One run serves both
    // enclosures and all their volumes.
    EXPECT_EQ(m.runner.calls()[0].first, "/bin/cat");
}

// An enclosure counts as unauthorized only by a boolean false. An absent property or one of
// another type leaves it approved, and the device is listed in either case.
TEST(DVSScanDeviceTest, OnlyASwitchWhoseAuthorizedIsFalseIsMarkedUnauthorized) {
    const struct {
        std::optional<IORegistryValue> authorized;
        bool unauthorized;
    } cases[] = {
        {std::nullopt, false}, // worlds without the property: approved as before
        {IORegistryValue{true}, false},
        {IORegistryValue{false}, true},
        {IORegistryValue{std::string("false")}, false}, // not a boolean: counts as absent
        {IORegistryValue{std::int64_t{0}}, false},
    };
    // The same cases run once with a multi-bay model and once with another model, since the two
    // kinds go into separate lists filled by separate passes.
    for (const bool multiBay : {true, false}) {
        ScanMachine m;
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            auto properties = switchProperties(multiBay ? kQuad : kOtherModel, std::int64_t(i), 0);
            if (cases[i].authorized)
                properties["Authorized"] = *cases[i].authorized;
            // The switches are added in the order of the cases, and list[i] below is read as the
            // answer to cases[i].
            m.addSwitch(m.b.root(), "IOThunderboltSwitchType3@" + std::to_string(i), properties);
        }
        m.setFreeSpace("");
        auto& scanner = m.scanner();
        scanner.scanTBDevice();
        scanner.scanOtherTBDevice();
        const auto& list = multiBay ? scanner.tbArray() : scanner.otherTBArray();
        // This must stop the test on a wrong size, because the loop after it indexes the list.
        ASSERT_EQ(list.size(), std::size(cases)) << "listed whether authorized or not, without disks";
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(list[i]->isUnauthorized(), cases[i].unauthorized);
            EXPECT_TRUE(list[i]->hddArray().empty());
        }
    }
}

// One line that is not UTF-8 must not cost the others their mount points. Such a line is dropped
// and reported with its bad bytes written as escapes, unless it names no wanted device.
TEST(DVSScanDeviceTest, EachFreeSpaceLineIsDecodedByItself) {
    // This line is good and comes first in each case, so it must come through whatever follows it.
    const std::string root = "/dev/sda2 100 50 50 50% 1 1 1% /\n";
    struct Case {
        const char* what;
        std::string output;
        std::vector<std::string> mountPoints;
        std::string diagnostic; // empty: none
    };
    // \xe9 is é in Latin-1 but no UTF-8 on its own, and \xc3 opens a two-byte sequence that the
    // end of the output cuts off. The line with \xff does not begin with "/dev/", so it is passed
    // over without a message.
    const std::vector<Case> cases{
        {"all UTF-8", root + "/dev/sdb1 10 1 9 10% 1 1 1% /media/ada/Café\n", {"/", "/media/ada/Café"}, ""},
        {"a Latin-1 folder name",
         root + "/dev/sdb1 10 1 9 10% 1 1 1% /media/ada/Caf\xe9\n/dev/sdc1 10 1 9 10% 1 1 1% /media/ada/B\n",
         {"/", "/media/ada/B"},
         "/dev/sdb1 10 1 9 10% 1 1 1% /media/ada/Caf\\xE9"},
        {"a cut sequence at the end",
         root + "/dev/sdb1 10 1 9 10% 1 1 1% /media/\xc3",
         {"/"},
         "/media/\\xC3"},
        {"an odd line of no device", root + "header \xff\n", {"/"}, ""},
    };
    for (const auto& c : cases) {
        // A new capture for each case keeps the messages of one case out of the count of the next.
        CapturedDiagnostics diagnostics;
        std::vector<std::string> mountPoints;
        for (const auto& line : DVSScanDevice::parseFreeSpace(c.output, "/dev/"))
            mountPoints.push_back(line.mountPoint);
        EXPECT_EQ(mountPoints, c.mountPoints) << c.what;
        if (c.diagnostic.empty()) {
            EXPECT_TRUE(diagnostics.lines.empty()) << c.what;
        } else {
            ASSERT_EQ(diagnostics.lines.size(), 1u) << c.what;
            EXPECT_NE(diagnostics.lines[0].find(c.diagnostic), std::string::npos) << diagnostics.lines[0];
        }
    }
}

// The same rule seen through a whole scan: the volume still comes from the registry, and only its
// mount point stays absent when its line was dropped.
TEST(DVSScanDeviceTest, AFreeSpaceLineThatIsNoTextLeavesTheOtherVolumesTheirMountPoints) {
    ScanMachine m;
    auto& box = m.addSwitch(m.b.root(), "IOThunderboltSwitchType3@0", switchProperties(kQuad, 1, 0));
    auto& pci = m.pciOf(box, "pci-bridge@10");
    m.addFormattedDisk(m.addDisk(pci, "pci1b21,612", 0, std::nullopt, {}), "disk4");
    m.addFormattedDisk(m.addDisk(pci, "pci1b21,612", 1, std::nullopt, {}), "disk5");
    m.setFreeSpace("/dev/disk4s1 100 0 100 0% 1 1 1% /Volumes/Caf\xe9\n"
                   "/dev/disk5s1 100 0 100 0% 1 1 1% /Volumes/B\n");
    CapturedDiagnostics diagnostics;
    auto& scanner = m.scanner();
    scanner.scanTBDevice();
    const auto& disks = scanner.tbArray()[0]->hddArray();
    EXPECT_EQ(disks[0]->bsdPathArray()[0]->mountPoint(), std::nullopt);
    EXPECT_EQ(disks[1]->bsdPathArray()[0]->mountPoint(), "/Volumes/B");
    EXPECT_EQ(diagnostics.lines.size(), 1u);
}

// Here the tool's output is plain ASCII, and the bad byte only comes in when the question mark is
// looked up in the mount table. The text check must therefore also cover what the table gives.
TEST(DVSScanDeviceTest, AMountPointTheToolHidAndThatIsNoTextLeavesOnlyItsOwnLineOut) {
    ScanMachine m;
    auto& box = m.addSwitch(m.b.root(), "IOThunderboltSwitchType3@0", switchProperties(kQuad, 1, 0));
    auto& pci = m.pciOf(box, "pci-bridge@10");
    m.addFormattedDisk(m.addDisk(pci, "pci1b21,612", 0, std::nullopt, {}), "disk4");
    m.addFormattedDisk(m.addDisk(pci, "pci1b21,612", 1, std::nullopt, {}), "disk5");
    // A free-space tool that hides each byte it cannot show as "?", as it does control characters.
    m.setFreeSpace("/dev/disk4s1 100 0 100 0% 1 1 1% /media/ada/Caf?\n"
                   "/dev/disk5s1 100 0 100 0% 1 1 1% /media/ada/B\n");
    // \351 is a single raw byte, E9, in the table itself. It is not one of the table's own octal
    // escapes, which these tests write with a doubled backslash.
    m.setMountTable("40 28 8:65 / /media/ada/Caf\351 rw - ext4 /dev/disk4s1 rw\n"
                    "41 28 8:81 / /media/ada/B rw - ext4 /dev/disk5s1 rw\n");
    CapturedDiagnostics diagnostics;
    auto& scanner = m.scanner();
    scanner.scanTBDevice();
    const auto& disks = scanner.tbArray()[0]->hddArray();
    EXPECT_EQ(disks[0]->bsdPathArray()[0]->mountPoint(), std::nullopt);
    EXPECT_EQ(disks[1]->bsdPathArray()[0]->mountPoint(), "/media/ada/B");
    ASSERT_EQ(diagnostics.lines.size(), 1u);
    EXPECT_NE(
        diagnostics.lines[0].find("/dev/disk4s1 is not valid UTF-8 and is left out: /media/ada/Caf\\xE9"),
        std::string::npos)
        << diagnostics.lines[0];
}

// The first pass runs the tool and the later ones reuse its answer, so the passes of a scan see
// the same figures and a slow tool costs its time once.
TEST(DVSScanDeviceTest, OneFreeSpaceCallServesEveryPassOfAScan) {
    ScanMachine m;
    auto& box = m.addSwitch(m.b.root(), "IOThunderboltSwitchType3@0", switchProperties(kQuad, 1, 0));
    m.addFormattedDisk(m.addDisk(m.pciOf(box, "pci-bridge@10"), "pci1b21,612", 0, std::nullopt, {}), "disk4");
    m.setFreeSpace("/dev/disk4s1 100 10 90 10% 1 1 0% /Volumes/Media\n");
    auto& scanner = m.scanner();
    scanner.resetArray("All");
    scanner.scanTBDevice();
    scanner.scanOtherDevice();
    scanner.scanOtherTBDevice();
    EXPECT_EQ(m.runner.calls().size(), 1u);
    // A copy changes the free space: the re-read asks again, and so does the next scan.
    scanner.reGetDiskVolume();
    EXPECT_EQ(m.runner.calls().size(), 2u);
    scanner.resetArray("Bayset");
    scanner.scanTBDevice();
    // The answer of the re-read is not carried over: after the reset, the next scan makes a third
    // call.
    EXPECT_EQ(m.runner.calls().size(), 3u);
}

// A tool that hung once must not be asked again by the next pass. The failed answer is kept for
// the scan just like a good one.
TEST(DVSScanDeviceTest, AFreeSpaceToolThatNeverAnswersHoldsAScanAtMostOnce) {
    ScanMachine m;
    auto& box = m.addSwitch(m.b.root(), "IOThunderboltSwitchType3@0", switchProperties(kQuad, 1, 0));
    m.addFormattedDisk(m.addDisk(m.pciOf(box, "pci-bridge@10"), "pci1b21,612", 0, std::nullopt, {}), "disk4");
    const std::string tool = (m.dir / "stuck-df").string();
    // With exec, sleep takes over the process of the shell, so stopping the started process stops
    // the sleep too and leaves no child behind.
    writeFile(tool, "#!/bin/sh\nexec sleep 600\n");
    std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
    MachineSettings settings = m.settings(); // with the free-space limit every machine has
    settings.freeSpaceCommand = tool;
    // The changed settings need a scanner of their own. The registry is built only now, after the
    // disk was added to the tree.
    IORegistry registry(m.b.build());
    DVSScanDevice scanner(registry, m.runner, settings);
    CapturedDiagnostics diagnostics;
    const auto start = std::chrono::steady_clock::now();
    scanner.resetArray("All");
    scanner.scanTBDevice();
    scanner.scanOtherDevice();
    scanner.scanOtherTBDevice();
    // The script would sleep for ten minutes. The bound is for all three passes together, so a
    // time limit spent again in each pass would count against it three times.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_EQ(scanner.tbArray()[0]->hddArray()[0]->bsdPathArray()[0]->mountPoint(), std::nullopt);
    const auto named =
        std::count_if(diagnostics.lines.begin(), diagnostics.lines.end(),
                      [&](const std::string& line) { return line.find(tool) != std::string::npos; });
    EXPECT_EQ(named, 1) << "one diagnostic names the tool";
}

// With freeSpaceNamesDevices set, the nodes to look at are added to the tool's arguments. They are
// those that are both in the registry and mounted, so that a dead network mount cannot hold up the
// tool.
TEST(DVSScanDeviceTest, OnALiveMachineTheFreeSpaceToolIsAskedOnlyAboutTheMountedMediaOfTheRegistry) {
    ScanMachine m;
    auto& box = m.addSwitch(m.b.root(), "IOThunderboltSwitchType3@0", switchProperties(kQuad, 1, 0));
    // The disk is named sdb and its volume sdbs1, the node that the mount table below names.
    m.addFormattedDisk(m.addDisk(m.pciOf(box, "pci-bridge@10"), "pci1b21,612", 0, std::nullopt, {}), "sdb");
    m.b.add(m.b.root(), "vda1", "IOMedia", medium("vda1", false, true, true)); // the startup volume
    // Neither the network and FUSE mounts nor a package image on a loop device the registry does not show.
    m.setMountTable("22 1 254:0 / / rw - ext4 /dev/vda1 rw\n"
                    "30 22 7:7 / /snap/core/1 ro - squashfs /dev/loop7 ro\n"
                    "40 22 0:50 / /mnt/share rw - nfs4 server:/export rw\n"
                    "41 22 0:51 / /home/ada/remote rw - fuse.sshfs ada@host:/ rw\n"
                    "42 22 8:17 / /media/ada/Photos rw - ext4 /dev/sdbs1 rw\n"
                    "43 22 8:17 / /media/ada/Photos/again rw - ext4 /dev/sdbs1 rw\n");
    m.setFreeSpace("/dev/sdbs1 100 10 90 10% 1 1 0% /media/ada/Photos\n");
    MachineSettings settings = m.settings();
    // The nodes in this table start with "/dev/" but not with "/dev/disk", so the prefix has to be
    // widened for their lines to be read.
    settings.deviceNodePrefix = "/dev/";
    settings.freeSpaceNamesDevices = true;
    IORegistry registry(m.b.build());
    DVSScanDevice scanner(registry, m.runner, settings);
    scanner.resetArray("All");
    scanner.scanTBDevice();
    ASSERT_EQ(m.runner.calls().size(), 1u);
    // The configured arguments come first, then the nodes. sdbs1 is mounted twice but named once,
    // and loop7 is mounted but not in the registry, so it is missing.
    auto expected = m.settings().freeSpaceArguments;
    expected.insert(expected.end(), {"/dev/vda1", "/dev/sdbs1"});
    EXPECT_EQ(m.runner.calls()[0].second, expected);
    EXPECT_EQ(scanner.tbArray()[0]->hddArray()[0]->bsdPathArray()[0]->mountPoint(), "/media/ada/Photos");

    // With none of them mounted there is nothing to ask.
    m.setMountTable("40 1 0:50 / /mnt/share rw - nfs4 server:/export rw\n");
    scanner.reGetDiskVolume();
    // The count must stay at 1. Run without any device, df reports on every mount, which would
    // bring back the very mounts that were left out.
    EXPECT_EQ(m.runner.calls().size(), 1u);
}

// A tool that prints "?" for a control character hides the real path. The mount table has it, but
// an entry is taken only if its device and all the other characters fit.
TEST(DVSScanDeviceTest, MountPointsPrintedWithQuestionMarksComeFromTheMountTable) {
    ScanMachine m;
    auto& box = m.addSwitch(m.b.root(), "IOThunderboltSwitchType3@0", switchProperties(kQuad, 1, 0));
    auto& pci = m.pciOf(box, "pci-bridge@10");
    // Bays 0 to 3 get disk4 to disk7, one volume for each of the four lines below.
    for (int bay = 0; bay < 4; ++bay)
        m.addFormattedDisk(m.addDisk(pci, "pci1b21,612", bay, std::nullopt, {}),
                           "disk" + std::to_string(bay + 4));
    m.setFreeSpace("/dev/disk4s1 100 0 100 0% 1 1 1% /media/ada/Tab?Disk\n"
                   "/dev/disk5s1 100 0 100 0% 1 1 1% /media/ada/What?\n"
                   "/dev/disk6s1 100 0 100 0% 1 1 1% /media/ada/Line?Feed\n"
                   "/dev/disk7s1 100 0 100 0% 1 1 1% /media/ada/Gone?\n");
    // Disk4s1 and disk6s1 get back their tab and line feed. For disk5s1 the question mark is
    // really part of the name. The entry that would fit "Gone?" belongs to disk99, so disk7s1
    // keeps the text the tool printed. The bad line is reported and the lines after it are still
    // used.
    m.setMountTable("40 28 8:65 / /media/ada/Tab\\011Disk rw - exfat /dev/disk4s1 rw\n"
                    "41 28 8:81 / /media/ada/What? rw - ext4 /dev/disk5s1 rw\n"
                    "not a mount table line\n"
                    "42 28 8:97 / /media/ada/Line\\012Feed rw shared:7 - ext4 /dev/disk6s1 rw\n"
                    "43 28 8:98 / /media/ada/Gone\\011 rw - ext4 /dev/disk99 rw\n");
    CapturedDiagnostics diagnostics;
    auto& scanner = m.scanner();
    scanner.scanTBDevice();
    ASSERT_EQ(scanner.tbArray().size(), 1u);
    std::vector<std::optional<std::string>> mountPoints;
    for (const auto& disk : scanner.tbArray()[0]->hddArray())
        mountPoints.push_back(disk->bsdPathArray().at(0)->mountPoint());
    EXPECT_EQ(mountPoints,
              (std::vector<std::optional<std::string>>{"/media/ada/Tab\tDisk", "/media/ada/What?",
                                                       "/media/ada/Line\nFeed", "/media/ada/Gone?"}))
        << "a mount of another device is not taken";
    ASSERT_EQ(diagnostics.lines.size(), 1u);
    EXPECT_NE(diagnostics.lines[0].find("not a mount table line"), std::string::npos);
}

// Four disks with different layouts go through the walk over the media below a disk driver. It
// decides which medium gives the node and size, which media count as volumes, and whether the disk
// is marked unformatted or RAID.
TEST(DVSScanDeviceTest, EnclosureMediaWalkSetsFlagsAndVolumes) {
    ScanMachine m;
    auto& box = m.addSwitch(m.b.root(), "IOThunderboltSwitchType3@0", switchProperties(kQuad, 1, 0));
    auto& pci = m.pciOf(box, "pci-bridge@10");

    // No partition map: the whole medium is not open.
    auto& blank = m.addDisk(pci, "pci1b21,612", 0, std::nullopt, {});
    // A whole medium that is not open marks the disk as unformatted, and with nothing below it
    // there are no volumes either.
    m.b.add(blank, "disk4", "IOMedia", medium("disk4", true, false, false));
    // GUID map: an EFI partition nobody opened and a data partition.
    auto& guid = m.addDisk(pci, "pci1b21,612", 1, std::nullopt, {});
    auto& guidWhole = m.b.add(guid, "disk5", "IOMedia", medium("disk5", true, true, false));
    // This partition is not open, so of the two only disk5s2 becomes a volume.
    m.b.add(guidWhole, "disk5s1", "IOMedia", medium("disk5s1", false, false, true));
    m.b.add(guidWhole, "disk5s2", "IOMedia", medium("disk5s2", false, true, true));
    // A RAID member: its whole disk is its volume.
    auto& raid = m.addDisk(pci, "pci1b21,612", 2, std::nullopt, {});
    // The RAID property makes the difference: disk6 is a whole medium and would otherwise not be
    // listed as a volume of itself.
    m.b.add(raid, "disk6", "IOMedia", medium("disk6", true, true, true, 4096, {{"RAID", {true}}}));
    // An APFS container: the later whole medium decides the node and size.
    auto& apfs = m.addDisk(pci, "pci1b21,612", 3, std::nullopt, {});
    // The walk meets disk7 with size 8000 first and then disk8 with 7000 further down. The later
    // one overwrites the node and the size, so the disk shows the container that holds its
    // volumes.
    auto& apfsWhole = m.b.add(apfs, "disk7", "IOMedia", medium("disk7", true, true, false, 8000));
    auto& apfsPartition = m.b.add(apfsWhole, "disk7s2", "IOMedia", medium("disk7s2", false, true, false));
    auto& container = m.b.add(apfsPartition, "disk8", "IOMedia", medium("disk8", true, true, false, 7000));
    m.b.add(container, "disk8s1", "IOMedia", medium("disk8s1", false, true, true));
    m.b.add(container, "disk8s2", "IOMedia", medium("disk8s2", false, true, true));
    // Absent is not the same as false here: without a Whole property the medium is neither a whole
    // disk nor a partition.
    m.b.add(container, "absentWhole", "IOMedia", medium("disk8s3", std::nullopt, true, true));
    m.setFreeSpace("");

    auto& scanner = m.scanner();
    scanner.scanTBDevice();
    ASSERT_EQ(scanner.tbArray().size(), 1u);
    const auto& disks = scanner.tbArray()[0]->hddArray();
    ASSERT_EQ(disks.size(), 4u);

    EXPECT_TRUE(disks[0]->isUnFormated());
    EXPECT_TRUE(disks[0]->bsdPathArray().empty());
    EXPECT_FALSE(disks[1]->isUnFormated());
    EXPECT_EQ(volumesOf(*disks[1]), (std::vector<std::string>{"/dev/disk5s2"}));
    EXPECT_TRUE(disks[2]->isRaidFormated());
    EXPECT_EQ(volumesOf(*disks[2]), (std::vector<std::string>{"/dev/disk6"}));
    EXPECT_EQ(disks[3]->devPath(), "/dev/disk8");
    EXPECT_EQ(disks[3]->diskSize(), 7000);
    EXPECT_EQ(volumesOf(*disks[3]), (std::vector<std::string>{"/dev/disk8s1", "/dev/disk8s2"}))
        << "a medium whose Whole is absent is not a partition";
    EXPECT_EQ(disks[3]->bsdPathArray()[0]->mountPoint(), std::nullopt)
        << "no free-space output, no mount point";
}

// Volumes found by a scan can have their free space read again without a new walk through the
// registry.
TEST(DVSScanDeviceTest, MountPointsComeFromTheConfiguredToolAndAreReadAgain) {
    ScanMachine m;
    auto& box = m.addSwitch(m.b.root(), "IOThunderboltSwitchType3@0", switchProperties(kQuad, 1, 0));
    m.addFormattedDisk(m.addDisk(m.pciOf(box, "pci-bridge@10"), "pci1b21,612", 0, std::nullopt, {}), "disk4");
    m.setFreeSpace("/dev/disk4s1 100 10 90 10% 1 1 0% /Volumes/Media\n"
                   "/dev/disk4s1 100 20 80 20% 1 1 0% /Volumes/Media Later\n");
    auto& scanner = m.scanner();
    scanner.scanTBDevice();
    // This shares the record with the scanner's list. The values checked after the re-read show
    // that the record is updated in place, so a holder of the pointer sees the new figures.
    const auto volume = scanner.tbArray()[0]->hddArray()[0]->bsdPathArray()[0];
    EXPECT_EQ(volume->mountPoint(), "/Volumes/Media Later") << "the later line wins";
    EXPECT_EQ(volume->availableSize(), 80);
    EXPECT_EQ(m.runner.calls()[0].second, m.settings().freeSpaceArguments);

    m.setFreeSpace("/dev/disk4s1 100 60 40 60% 1 1 0% /Volumes/Media\n");
    // The new line has 40 available instead of 80 and another mount point; both must replace the
    // old values.
    scanner.reGetDiskVolume();
    EXPECT_EQ(volume->mountPoint(), "/Volumes/Media");
    EXPECT_EQ(volume->availableSize(), 40);
    EXPECT_EQ(scanner.tbArray()[0]->hddArray()[0]->bsdPathArray().size(), 1u)
        << "nothing is added on a re-read";
}

// Whether the tool cannot be started or prints bytes that are no text, the scan itself goes on:
// the volume is listed and only its mount point is absent.
TEST(DVSScanDeviceTest, FreeSpaceToolThatCannotRunOrPrintsBadTextFillsNothing) {
    for (const std::string& program : {std::string("/nonexistent/df"), std::string("/bin/cat")}) {
        ScanMachine m;
        auto& box = m.addSwitch(m.b.root(), "IOThunderboltSwitchType3@0", switchProperties(kQuad, 1, 0));
        m.addFormattedDisk(m.addDisk(m.pciOf(box, "pci-bridge@10"), "pci1b21,612", 0, std::nullopt, {}),
                           "disk4");
        m.setFreeSpace("/dev/disk4s1 100 10 90 10% 1 1 0% /Volumes/\xff\xfe\n");
        // The copy keeps the fixture's arguments, so cat prints the text set just above, and the
        // other program does not exist and fails before printing.
        MachineSettings settings = m.settings();
        settings.freeSpaceCommand = program;
        IORegistry registry(m.b.build());
        DVSScanDevice scanner(registry, m.runner, settings);
        scanner.scanTBDevice();
        EXPECT_EQ(scanner.tbArray()[0]->hddArray()[0]->bsdPathArray()[0]->mountPoint(), std::nullopt)
            << program;
    }
}

TEST(DVSScanDeviceTest, FreeSpaceToolThatHangsOrFloodsIsStoppedAndFillsNothing) {
    // The first script gives no output and does not end; the second writes lines without end.
    // Waiting for the end of the output would never finish with either.
    for (const std::string& script : {std::string("exec sleep 600"), std::string("exec yes")}) {
        ScanMachine m;
        auto& box = m.addSwitch(m.b.root(), "IOThunderboltSwitchType3@0", switchProperties(kQuad, 1, 0));
        m.addFormattedDisk(m.addDisk(m.pciOf(box, "pci-bridge@10"), "pci1b21,612", 0, std::nullopt, {}),
                           "disk4");
        MachineSettings settings = m.settings();
        settings.freeSpaceCommand = "/bin/sh";
        settings.freeSpaceArguments = {"-c", script};
        // A short limit keeps the test quick. It is set on a copy and holds for this scanner only.
        settings.freeSpaceTimeLimit = std::chrono::milliseconds(300);
        IORegistry registry(m.b.build());
        DVSScanDevice scanner(registry, m.runner, settings);
        scanner.scanTBDevice();
        EXPECT_EQ(scanner.tbArray()[0]->hddArray()[0]->bsdPathArray()[0]->mountPoint(), std::nullopt)
            << script;
    }
}

// The walks take positions in lists that earlier passes fill. No pass has run here, so even index
// 0 is outside, and the call must return without touching a list.
TEST(DVSScanDeviceTest, MediaWalkIndexesOutsideTheListsAreIgnored) {
    ScanMachine m;
    auto& disk = m.b.add(m.b.root(), "d", "AppleAHCIDiskDriver");
    // A valid open medium is there to be found, so the calls have something they could wrongly
    // store.
    m.b.add(disk, "disk4", "IOMedia", medium("disk4", true, true, false));
    auto& scanner = m.scanner();
    scanner.searchPartition(&disk, 0, 0);
    scanner.searchOtherDiskPartition(&disk, 3);
    scanner.searchOtherTBDiskPartition(&disk, 1, 7);
    EXPECT_TRUE(scanner.tbArray().empty());
    EXPECT_TRUE(scanner.otherDiskArray().empty());
}

// The disk pass only adds disks to enclosures that are already listed. Run by itself it drops what
// it finds, even though the registry does hold the enclosure, so the enclosure pass must come
// first.
TEST(DVSScanDeviceTest, DiskPassWithoutEnclosuresListsNothing) {
    ScanMachine m;
    auto& box = m.addSwitch(m.b.root(), "IOThunderboltSwitchType3@0", switchProperties(kQuad, 1, 0));
    m.addFormattedDisk(m.addDisk(m.pciOf(box, "pci-bridge@10"), "pci1b21,612", 0, std::nullopt, {}), "disk4");
    auto& scanner = m.scanner();
    IORegistryIterator disks;
    ASSERT_EQ(scanner.scanForDeviceName("hdd", disks), kIOReturnSuccess);
    scanner.getHddInfo(disks);
    EXPECT_TRUE(scanner.tbArray().empty());
}

// An unknown category must give an error and leave the iterator with nothing to walk. The category
// is logged first and the failed match after it.
TEST(DVSScanDeviceTest, UnknownCategoryLogsAndFails) {
    ScanMachine m;
    auto& scanner = m.scanner();
    CapturedDiagnostics diagnostics;
    IORegistryIterator iterator;
    EXPECT_NE(scanner.scanForDeviceName("floppy", iterator), kIOReturnSuccess);
    EXPECT_EQ(iterator.IOIteratorNext(), nullptr);
    EXPECT_EQ(diagnostics.lines,
              (std::vector<std::string>{"->[floppy]", "IOServiceMatching returned a NULL dictionary."}));
}

// Each name given to resetArray empties its own list, and "All" empties the three together. Any
// other name changes nothing.
TEST(DVSScanDeviceTest, ResetReplacesOnlyTheNamedListsAndKeepsRecordsHandedOut) {
    ScanMachine m;
    auto& box = m.addSwitch(m.b.root(), "IOThunderboltSwitchType3@0", switchProperties(kQuad, 1, 0));
    m.addSwitch(m.b.root(), "IOThunderboltSwitchType3@1", switchProperties(kOtherModel, 2, 0));
    m.addFormattedDisk(m.addDisk(m.pciOf(box, "pci-bridge@10"), "pci1b21,612", 0, std::nullopt, {}), "disk4");
    // A disk with the location "Internal" and no enclosure above it is what puts one entry into
    // the list of other disks.
    m.b.add(m.b.root(), "internal", "AppleAHCIDiskDriver",
            {{"Physical Interconnect Location", {"Internal"}}});
    m.setFreeSpace("");
    auto& scanner = m.scanner();
    auto scanAll = [&] {
        scanner.scanTBDevice();
        scanner.scanOtherDevice();
        scanner.scanOtherTBDevice();
    };
    scanAll();
    // The sizes stand in the order enclosures, other disks, other Thunderbolt devices; the
    // expected triples below read the same way.
    auto sizes = [&] {
        return std::vector<std::size_t>{scanner.tbArray().size(), scanner.otherDiskArray().size(),
                                        scanner.otherTBArray().size()};
    };
    ASSERT_EQ(sizes(), (std::vector<std::size_t>{1, 1, 1}));
    // The shared pointer keeps the record alive after its list was emptied, which a reference into
    // the list would not.
    const auto kept = scanner.tbArray()[0];

    // "USB" is only part of a valid name. The names are compared whole, so all three lists stay as
    // they are.
    scanner.resetArray("USB");
    EXPECT_EQ(sizes(), (std::vector<std::size_t>{1, 1, 1}));
    scanner.resetArray("Bayset");
    EXPECT_EQ(sizes(), (std::vector<std::size_t>{0, 1, 1}));
    scanner.resetArray("USB/1394");
    EXPECT_EQ(sizes(), (std::vector<std::size_t>{0, 0, 1}));
    scanner.resetArray("TBOthers");
    EXPECT_EQ(sizes(), (std::vector<std::size_t>{0, 0, 0}));
    EXPECT_EQ(kept->hddArray().size(), 1u) << "a reset leaves records already handed out alone";

    scanAll();
    // The second run finds the same devices and lists them again, giving two of each. A caller who
    // wants a fresh list has to reset it first.
    scanAll();
    EXPECT_EQ(sizes(), (std::vector<std::size_t>{2, 2, 2})) << "scans append";
    scanner.resetArray("All");
    EXPECT_EQ(sizes(), (std::vector<std::size_t>{0, 0, 0}));
}

namespace {
std::vector<std::string> modelsOf(const DVSScanDevice::HddList& disks) {
    std::vector<std::string> models;
    for (const auto& disk : disks)
        models.push_back(disk->hddModel().value_or("<absent>"));
    return models;
}

IORegistryEntry& addUSBDevice(ScanMachine& m, const std::string& name, std::int64_t vendor,
                              std::optional<std::int64_t> speed) {
    IORegistryTable properties{{"idVendor", {vendor}}};
    // Without a speed the property is left out altogether, which is a different case from a low
    // speed.
    if (speed)
        properties["Device Speed"] = {*speed};
    return m.b.add(m.b.root(), name, "IOUSBDevice", std::move(properties));
}

// Block storage with a whole medium and one open volume below it.
IORegistryEntry& addBlockStorage(ScanMachine& m, IORegistryEntry& parent, IORegistryTable characteristics,
                                 const std::string& interconnect, const std::string& location,
                                 const std::string& bsdName) {
    auto& storage = m.b.add(parent, "IOBlockStorageServices", "IOBlockStorageServices",
                            {{"Device Characteristics", {std::move(characteristics)}},
                             {"Protocol Characteristics",
                              {IORegistryTable{{"Physical Interconnect", {interconnect}},
                                               {"Physical Interconnect Location", {location}}}}}});
    auto& driver = m.b.add(storage, "IOBlockStorageDriver", "IOBlockStorageDriver");
    // The volume's node is the name of the whole medium with "s1" added, so "disk11" gives
    // /dev/disk11s1, the node that free-space lines have to use.
    auto& whole = m.b.add(driver, bsdName, "IOMedia", medium(bsdName, true, true, false, 500));
    m.b.add(whole, bsdName + "s1", "IOMedia", medium(bsdName + "s1", false, true, true));
    return storage;
}
} // namespace

// The machine model decides which kind of internal drive is looked for. Only the three exact names
// select the NVMe query; 13,4, an absent model, an empty one and one that is not text all fall
// back to the AHCI query.
TEST(DVSScanDeviceTest, SystemDiskQueryAndModelFollowTheMachineModel) {
    const struct {
        std::optional<std::string> machineModel;
        bool nvme;
    } cases[] = {{"MacBookPro13,1", true},
                 {"MacBookPro13,2", true},
                 {"MacBookPro13,3", true},
                 {"MacBookPro13,4", false},
                 {"iMac18,3", false},
                 {std::nullopt, false},
                 {"", false},
                 {"MacBookPro13,2\xff", false}};
    for (const auto& c : cases) {
        ScanMachine m;
        // Both drives are in the registry in each case, so the list shows which query ran. The
        // NVMe drive must be named after "Model Number", and the "Model" beside it is there to
        // catch a mix-up.
        auto& nvme = m.b.add(m.b.root(), "AppleS3XController", "AppleS3XController",
                             {{"Physical Interconnect Location", {"Internal"}},
                              {"Model Number", {" APPLE SSD SM0256L "}},
                              {"Model", {"not this"}},
                              {"Serial Number", {"NV-1"}}});
        m.b.add(nvme, "disk0", "IOMedia", medium("disk0", true, true, false));
        m.b.add(m.b.root(), "AppleAHCIDiskDriver", "AppleAHCIDiskDriver",
                {{"Physical Interconnect Location", {"Internal"}}, {"Model", {"ST1000 "}}});
        m.setFreeSpace("");
        auto& scanner = m.scanner(c.machineModel);
        EXPECT_EQ(scanner.isNVMSSDSystemDisk(), c.nvme) << c.machineModel.value_or("<absent>");
        // A model that is empty or not valid UTF-8 is treated as not known, rather than kept as
        // odd text.
        EXPECT_EQ(scanner.machineModel().has_value(),
                  c.machineModel && !c.machineModel->empty() && c.machineModel->back() != '\xff');
        scanner.scanOtherDevice();
        EXPECT_EQ(modelsOf(scanner.otherDiskArray()),
                  std::vector<std::string>{c.nvme ? "APPLE SSD SM0256L" : "ST1000"});
    }
}

// The list follows the groups and not the tree: system disk, USB by vendor, FireWire, then
// external AHCI disks. Only within a group does the order of the registry count.
TEST(DVSScanDeviceTest, OtherDevicesAreListedByGroupInRegistryOrder) {
    ScanMachine m;
    auto& system = m.b.add(
        m.b.root(), "internal", "AppleAHCIDiskDriver",
        {{"Physical Interconnect Location", {"Internal"}}, {"Model", {"ST1000"}}, {"Serial Number", {"Z1"}}});
    auto& systemWhole = m.b.add(system, "disk0", "IOMedia", medium("disk0", true, true, false, 1000));
    m.b.add(systemWhole, "disk0s1", "IOMedia", medium("disk0s1", false, false, true));
    // The container lies inside disk0, so its node and its size of 900 replace disk0 and 1000 in
    // the record.
    auto& systemContainer = m.b.add(systemWhole, "disk1", "IOMedia", medium("disk1", true, true, false, 900));
    m.b.add(systemContainer, "disk1s1", "IOMedia", medium("disk1s1", false, true, true));

    // The second vendor id's device comes first in the registry, yet is listed after the first's.
    auto& second = addUSBDevice(m, "IOUSBHostDevice@2", BuildSettings::ulvaneUSBVendorID, 3);
    addBlockStorage(m, second, {{"Vendor Name", {"Ulvane"}}}, "USB", "External", "disk10");
    auto& twoDisks = addUSBDevice(m, "IOUSBHostDevice@1", BuildSettings::dorvishUSBVendorID, 4);
    // The hub sits between the device and its storage, so storage must be found at any depth below
    // the USB device and not just among its direct children. Two disks under one device give two
    // entries.
    auto& hub = m.b.add(twoDisks, "hub", "IOService");
    addBlockStorage(m, hub, {{"Vendor Name", {" Dorvish "}}, {"Product Name", {"\tDuo A"}}}, "USB",
                    "External", "disk11");
    addBlockStorage(m, hub, {{"Vendor Name", {"Dorvish"}}, {"Product Name", {"Duo B"}}}, "USB", "External",
                    "disk12");
    // The name ending in "@10" begins with the name ending in "@1". If paths were compared as
    // plain text, the first device would claim this one's storage as well, and "Stick" would be
    // listed twice.
    auto& neighbour = addUSBDevice(m, "IOUSBHostDevice@10", BuildSettings::dorvishUSBVendorID, 3);
    addBlockStorage(m, neighbour, {{"Product Name", {"Stick"}}}, "USB", "External", "disk13");
    // Speed 2 and the absent speed below keep a device out of the list, while 3 and 4 let it in.
    auto& slow = addUSBDevice(m, "IOUSBHostDevice@3", BuildSettings::dorvishUSBVendorID, 2);
    addBlockStorage(m, slow, {{"Vendor Name", {"Slow"}}}, "USB", "External", "disk14");
    auto& noSpeed = addUSBDevice(m, "IOUSBHostDevice@4", BuildSettings::dorvishUSBVendorID, std::nullopt);
    addBlockStorage(m, noSpeed, {{"Vendor Name", {"NoSpeed"}}}, "USB", "External", "disk15");

    addBlockStorage(m, m.b.root(), {{"Vendor Name", {"Fire"}}, {"Product Name", {"Wire"}}}, "FireWire",
                    "External", "disk20");
    // It differs from the storage above in being internal, which alone keeps it out of the
    // FireWire group.
    addBlockStorage(m, m.b.root(), {{"Vendor Name", {"Inside"}}}, "FireWire", "Internal", "disk21");

    auto& box = m.addSwitch(m.b.root(), "IOThunderboltSwitchType3@0", switchProperties(kQuad, 1, 0));
    m.addFormattedDisk(
        m.addDisk(m.pciOf(box, "pci-bridge@10"), "pci1b21,612", 0, std::nullopt, {{"Model", {"bay"}}}),
        "disk30");
    // The vendor of this switch is not one of ours, so its disk cannot belong to an enclosure. It
    // is listed among the external disks instead, while the disk in our own box is not repeated
    // there.
    auto& foreign = m.b.add(m.b.root(), "IOThunderboltSwitchType5@9", "IOThunderboltSwitch",
                            {{"Device Vendor ID", {std::int64_t{0x1234}}}});
    m.addFormattedDisk(m.addDisk(m.pciOf(foreign, "pci-bridge@20"), "pci1b21,612", 0, std::nullopt,
                                 {{"Model", {" eSATA in a foreign box "}}, {"Serial Number", {"F1"}}}),
                       "disk31");
    m.setFreeSpace("/dev/disk1s1 100 10 90 10% 1 1 0% /\n/dev/disk11s1 50 5 45 10% 1 1 0% /Volumes/Duo A\n");

    auto& scanner = m.scanner();
    scanner.setDetectOption("Ulvane");
    // No edition key switches FireWire on, so it takes a call of its own.
    scanner.setScan_1394_Device(true);
    scanner.scanTBDevice();
    scanner.scanOtherDevice();

    const auto& disks = scanner.otherDiskArray();
    // Vendor and product are trimmed and joined with one space. Where one is absent the other
    // stands alone, without a stray space, as in "Stick" and "Ulvane".
    EXPECT_EQ(modelsOf(disks), (std::vector<std::string>{"ST1000", "Dorvish Duo A", "Dorvish Duo B", "Stick",
                                                         "Ulvane", "Fire Wire", "eSATA in a foreign box"}));
    ASSERT_EQ(disks.size(), 7u);
    EXPECT_EQ(disks[0]->hddSN(), "Z1");
    EXPECT_EQ(disks[0]->devPath(), "/dev/disk1") << "the last open whole medium decides";
    EXPECT_EQ(disks[0]->diskSize(), 900);
    EXPECT_EQ(volumesOf(*disks[0]), (std::vector<std::string>{"/dev/disk1s1"}));
    EXPECT_EQ(disks[0]->bsdPathArray()[0]->mountPoint(), "/");
    EXPECT_EQ(disks[1]->bsdPathArray()[0]->mountPoint(), "/Volumes/Duo A");
    EXPECT_EQ(disks[1]->hddSN(), std::nullopt);
    EXPECT_EQ(disks[6]->hddSN(), "F1");
    for (const auto& disk : disks) {
        EXPECT_EQ(disk->slotPath(), std::nullopt) << "no bay outside enclosures";
        EXPECT_FALSE(disk->isUnFormated());
        EXPECT_FALSE(disk->isRaidFormated());
    }
}

// Before any key is set, USB is scanned and eSATA is not. The key "Ulvane" switches both on; any
// other key tried here, including the same word in lower case, gives eSATA without USB.
TEST(DVSScanDeviceTest, DetectionSwitchesFollowTheEditionKey) {
    const struct {
        std::optional<std::string> editionKey;
        std::vector<std::string> models;
    } cases[] = {
        {std::nullopt, {"system", "usb"}},
        {"Ulvane", {"system", "usb", "esata"}},
        {"Corvaline", {"system", "esata"}},
        {"ulvane", {"system", "esata"}},
    };
    for (const auto& c : cases) {
        ScanMachine m;
        m.b.add(m.b.root(), "internal", "AppleAHCIDiskDriver",
                {{"Physical Interconnect Location", {"Internal"}}, {"Model", {"system"}}});
        auto& usb = addUSBDevice(m, "IOUSBHostDevice@1", BuildSettings::dorvishUSBVendorID, 3);
        // The storage names FireWire as its connection. When USB is off it must still be missing,
        // which shows that no FireWire pass picked it up.
        addBlockStorage(m, usb, {{"Vendor Name", {"usb"}}}, "FireWire", "External", "disk2");
        m.b.add(m.b.root(), "esata", "AppleAHCIDiskDriver",
                {{"Physical Interconnect Location", {"External"}}, {"Model", {"esata"}}});
        m.setFreeSpace("");
        auto& scanner = m.scanner();
        // With no key the call is left out, so the first case sees the values a new scanner starts
        // with.
        if (c.editionKey)
            scanner.setDetectOption(*c.editionKey);
        EXPECT_FALSE(scanner.Scan_1394_Device()) << "FireWire is never scanned by default";
        scanner.scanOtherDevice();
        EXPECT_EQ(modelsOf(scanner.otherDiskArray()), c.models) << c.editionKey.value_or("<before>");
    }
}

// Thunderbolt devices that are not multi-bay enclosures get a list of their own, with their disks,
// bays and volumes filled by a separate walk.
TEST(DVSScanDeviceTest, OtherThunderboltDevicesKeepTheirDisks) {
    ScanMachine m;
    m.addSwitch(m.b.root(), "IOThunderboltSwitchType3@0", switchProperties(kQuad, 1, 0));
    auto& dock = m.addSwitch(m.b.root(), "IOThunderboltSwitchType3@1", switchProperties(kOtherModel, 2, 0));
    auto noModel = switchProperties(0, 3, 0);
    // Erasing it makes the property absent. Leaving it at 0 would not show that a device without a
    // model id is listed too.
    noModel.erase("Device Model ID");
    m.addSwitch(m.b.root(), "IOThunderboltSwitchType3@2", noModel);

    auto& pci = m.pciOf(dock, "pci-bridge@10");
    auto& blank =
        m.addDisk(pci, "pci1b21,625", 2, 1, {{"Model", {" Dock disk "}}, {"Serial Number", {"DK"}}});
    // This medium is open but has no Content, and that marks the disk as unformatted here. The
    // walk for multi-bay enclosures goes by Open instead, so the two walks can judge the same disk
    // differently.
    m.b.add(blank, "disk6", "IOMedia", medium("disk6", true, true, false));
    auto& formatted = m.addDisk(pci, "pci1b21,625", 0, 0, {});
    auto& whole = m.b.add(formatted, "disk7", "IOMedia",
                          medium("disk7", true, true, false, 4096, {{"Content", {"GUID"}}}));
    m.b.add(whole, "disk7s1", "IOMedia", medium("disk7s1", false, true, true));
    // Not open, so it must be missing from the volumes although its neighbour disk7s1 is listed.
    m.b.add(whole, "disk7s2", "IOMedia", medium("disk7s2", false, false, true));
    m.setFreeSpace("/dev/disk7s1 64 32 32 50% 1 1 0% /Volumes/Dock\n");

    auto& scanner = m.scanner();
    scanner.scanOtherTBDevice();
    const auto& devices = scanner.otherTBArray();
    ASSERT_EQ(devices.size(), 2u) << "multi-bay enclosures are not other devices";
    EXPECT_EQ(devices[0]->moduleID(), kOtherModel);
    EXPECT_EQ(devices[0]->state(), 4);
    EXPECT_EQ(devices[1]->moduleID(), std::nullopt) << "no model id counts as model 0 and is listed";
    EXPECT_TRUE(devices[1]->hddArray().empty());

    // Bridge 2 with port 1 is Slot-D and bridge 0 with port 0 is Slot-A, in the order the disks
    // were added.
    ASSERT_EQ(slotsOf(*devices[0]), (std::vector<std::string>{"Slot-D", "Slot-A"}));
    const auto& disks = devices[0]->hddArray();
    EXPECT_EQ(disks[0]->hddModel(), "Dock disk");
    EXPECT_TRUE(disks[0]->isUnFormated()) << "a whole medium without content";
    EXPECT_FALSE(disks[1]->isUnFormated());
    EXPECT_EQ(volumesOf(*disks[1]), (std::vector<std::string>{"/dev/disk7s1"}));
    EXPECT_EQ(disks[1]->bsdPathArray()[0]->mountPoint(), "/Volumes/Dock");
    EXPECT_EQ(disks[1]->bsdPathArray()[0]->capacitySize(), 64);
}

// A property of the wrong type is never converted: the text "100" is no UID and the number 1 is no
// boolean. It reads as absent, and the rest of the record is still filled.
TEST(DVSScanDeviceTest, WronglyTypedPropertiesCountAsAbsent) {
    ScanMachine m;
    auto& box = m.addSwitch(m.b.root(), "IOThunderboltSwitchType3@0",
                            {{"Device Vendor ID", {kVendor}},
                             {"Device Model ID", {kQuad}},
                             {"Depth", {"1"}},
                             {"UID", {"100"}},
                             {"Device Model Name", {std::int64_t{5}}},
                             {"Route String", {true}}});
    auto textVendor = switchProperties(kQuad, 2, 0);
    // The vendor id decides whether a switch is listed at all, so as text it keeps the whole
    // device out instead of leaving one field empty.
    textVendor["Device Vendor ID"] = {"0x5A17"};
    m.addSwitch(m.b.root(), "IOThunderboltSwitchType3@1", textVendor);
    auto& driver = m.addDisk(m.pciOf(box, "pci-bridge@10"), "pci1b21,612", 0, std::nullopt,
                             {{"Model", {std::int64_t{7}}}, {"Serial Number", {IORegistryData{1, 2}}}});
    // Neither Whole nor Open is a boolean, so the medium gives the disk no node, and it does not
    // mark the disk as unformatted either.
    m.b.add(
        driver, "disk4", "IOMedia",
        {{"BSD Name", {std::int64_t{4}}}, {"Whole", {std::int64_t{1}}}, {"Open", {"true"}}, {"Size", {"9"}}});
    m.setFreeSpace("");
    auto& scanner = m.scanner();
    scanner.scanTBDevice();

    ASSERT_EQ(scanner.tbArray().size(), 1u);
    const auto& device = *scanner.tbArray()[0];
    EXPECT_EQ(device.moduleName(), std::nullopt);
    EXPECT_EQ(device.uid(), std::nullopt);
    EXPECT_EQ(device.depth(), std::nullopt);
    EXPECT_EQ(device.parentTb(), std::nullopt);
    EXPECT_EQ(device.routeSring(), std::nullopt);
    ASSERT_EQ(device.hddArray().size(), 1u);
    const auto& disk = *device.hddArray()[0];
    EXPECT_EQ(disk.hddModel(), std::nullopt);
    EXPECT_EQ(disk.hddSN(), std::nullopt);
    EXPECT_EQ(disk.devPath(), std::nullopt) << "a medium whose Whole is not a boolean is no whole disk";
    EXPECT_FALSE(disk.isUnFormated());
}

// Devices are tied to each other by their registry paths. A path that cannot be read comes back as
// the empty text, which is the beginning of every other path, so it must be kept from matching
// everything.
TEST(DVSScanDeviceTest, UnreadablePathsClaimNothing) {
    ScanMachine m;
    // Entries this deep have paths over the registry's limit, which read as the empty text.
    auto& deep = m.b.add(m.b.root(), std::string(120, 'd'), "IOService");
    auto& deeper = m.b.add(deep, std::string(120, 'e'), "IOService");
    auto& deepest = m.b.add(deeper, std::string(120, 'f'), "IOService");
    // Four names of 120 characters make 480 before the slashes and the name of the switch are
    // added.
    auto& hidden = m.b.add(deepest, std::string(120, 'g'), "IOService");
    auto& box = m.addSwitch(hidden, "IOThunderboltSwitchType3@0", switchProperties(kQuad, 1, 0));
    // The rest of the test means nothing unless the path really is empty, so this is checked
    // first.
    ASSERT_EQ(IORegistry::IORegistryEntryGetPath(&box), "");
    m.addDisk(m.b.root(), "pci1b21,612", 0, std::nullopt, {{"Thunderbolt Path", {"no-slash"}}});

    auto& usb =
        m.b.add(hidden, "IOUSBHostDevice@1", "IOUSBDevice",
                {{"idVendor", {std::int64_t{BuildSettings::dorvishUSBVendorID}}}, {"Device Speed", {3}}});
    addBlockStorage(m, usb, {{"Vendor Name", {"hidden"}}}, "USB", "External", "disk2");
    // This storage has a readable path and hangs on no USB device. It would appear in the list if
    // the empty path of the hidden device were taken as its parent.
    addBlockStorage(m, m.b.root(), {{"Vendor Name", {"elsewhere"}}}, "USB", "External", "disk3");
    m.setFreeSpace("");

    auto& scanner = m.scanner();
    // With the system disk switched off, the list of other disks can only be filled by the groups
    // this test is about.
    scanner.setScan_System_Disk(false);
    scanner.scanTBDevice();
    scanner.scanOtherDevice();
    ASSERT_EQ(scanner.tbArray().size(), 1u);
    EXPECT_EQ(scanner.tbArray()[0]->tbPath(), "");
    EXPECT_TRUE(scanner.tbArray()[0]->hddArray().empty()) << "an empty parent path ties no disk";
    EXPECT_TRUE(scanner.otherDiskArray().empty()) << "a USB device without a path owns no storage";
}

// A registry without a root makes the device queries fail. Each pass then ends early and leaves
// its list empty.
TEST(DVSScanDeviceTest, FailedQueryEndsTheScanBeforeTheFreeSpaceTool) {
    IORegistry registry(nullptr);
    SpawnCommandRunner runner;
    DVSScanDevice scanner(registry, runner, MachineSettings());
    // This key switches on both USB and eSATA, so those passes are tried as well and have to cope
    // with the failure.
    scanner.setDetectOption("Ulvane");
    scanner.scanTBDevice();
    scanner.scanOtherDevice();
    scanner.scanOtherTBDevice();
    EXPECT_TRUE(scanner.tbArray().empty());
    EXPECT_TRUE(scanner.otherDiskArray().empty());
    EXPECT_TRUE(runner.calls().empty()) << "the mount-point passes are skipped";
}
