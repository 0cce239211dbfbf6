/*
 * Runs the device scanner on Linux machines described by umockdev records, and in one case on a
 * real loop device. A test fills a testbed first and then makes a Scan, which reads the devices
 * and a mount table, builds the registry tree and runs the scanner over it. The results are
 * compared with tables of expected enclosures, bays and volumes, or with the other-disk lists.
 * Further cases look at the messages given for unreadable devices, at snapshots of the tree and at
 * the notice for a removed enclosure.
 */
#include "LinuxDevices.h"
#include "LiveRegistry.h"
#include "Machine.h"
#include "RegistrySnapshot.h"

#include "ChildProcess.h"
#include "DiagnosticsCapture.h"
#include "TempDir.h"
#include "UmockdevTestbed.h"

#include "System/PosixCommandRunner.h"
#include "ThunderboltDevice/DVSScanDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include <unistd.h>

namespace {
const std::string fixtures = std::string(ULVANE_FIXTURES_DIR) + "/live/";

using Testbed = UmockdevTestbed;

// The disk expected in one bay. Volumes are device nodes in the order found. An unformatted disk
// has none, and the RAID disk in the tables has its whole node, /dev/sde, as its volume.
struct Bay {
    std::string slot;
    std::string model;
    std::string serial;
    bool unformatted;
    bool raid;
    std::vector<std::string> volumes;
};

// An enclosure expected at a given place in the scanner's list. At depth 1 the parent is the
// host's own switch; in a daisy chain the enclosure at depth 2 names the uid of the one before it.
struct Enclosure {
    std::string name;
    std::int64_t uid;
    std::int64_t depth;
    std::optional<std::int64_t> parentUid;
    std::vector<Bay> bays;
};

// A volume without a node becomes an empty string instead of being left out, so a comparison still
// shows that it exists.
std::vector<std::string> volumesOf(const DVSHddInfo& disk) {
    std::vector<std::string> nodes;
    for (const auto& volume : disk.bsdPathArray())
        nodes.push_back(volume->devPath().value_or(""));
    return nodes;
}

// /bin/true succeeds and prints nothing, so the mounts of the machine that runs the tests cannot
// leak into a scan.
MachineSettings quietSettings() {
    MachineSettings settings;
    settings.freeSpaceCommand = "/bin/true";
    return settings;
}

// The scanner's three lists over the registry the testbed gives; by default no free-space tool, so no
// mount points.
struct Scan {
    // Kept beside the registry so that a test can look up single entries by path or write the tree
    // out as a snapshot.
    std::shared_ptr<const IORegistryTree> tree;
    IORegistry registry{nullptr};
    PosixCommandRunner runner;
    // Declared last and so destroyed first, before the registry and the runner it was built with.
    std::unique_ptr<DVSScanDevice> scanner;

    // The devices are read here, once. The testbed has to be filled before a Scan is made, and
    // later changes to it do not show in this object.
    explicit Scan(const std::string& mountInfo, MachineSettings settings = quietSettings()) {
        auto built = LiveRegistry::build(LinuxDevices::read(mountInfo), std::nullopt);
        // The check comes before the move below, which leaves the pointer empty. It is an EXPECT
        // because a fatal assertion cannot be used in a constructor.
        EXPECT_EQ(RegistrySnapshot::check(*built), std::nullopt) << "the tree reads as a snapshot would";
        tree = std::move(built);
        registry.replaceTree(tree);
        scanner = std::make_unique<DVSScanDevice>(registry, runner, settings);
        scanner->setDetectOption("Ulvane");
        scanner->resetArray("All");
        scanner->scanTBDevice();
        scanner->scanOtherDevice();
        scanner->scanOtherTBDevice();
    }
};

class LiveRegistryTestbedTest : public ::testing::Test {
protected:
    // The program runs under umockdev-wrapper; without it the testbed is not seen and every case fails.
    void SetUp() override { writeFile(mountInfo_, ""); }
    std::string mountInfo() const { return mountInfo_.string(); }

    TempDir dir_;
    // Initialised from dir_, so it has to stay declared after it.
    std::filesystem::path mountInfo_ = dir_ / "mountinfo";
};

// Compares by position, so the order of enclosures and bays counts as well as their content. The
// sizes are asserted before the loops index into the lists. A failed assertion ends this function
// but not the test that called it.
void expectEnclosures(const DVSScanDevice::ThunderboltList& found, const std::vector<Enclosure>& expected) {
    ASSERT_EQ(found.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        const auto& enclosure = *found[i];
        EXPECT_EQ(enclosure.moduleName(), expected[i].name);
        EXPECT_EQ(enclosure.uid(), expected[i].uid);
        EXPECT_EQ(enclosure.depth(), expected[i].depth);
        EXPECT_EQ(enclosure.parentTb(), expected[i].parentUid);
        ASSERT_EQ(enclosure.hddArray().size(), expected[i].bays.size());
        for (std::size_t b = 0; b < expected[i].bays.size(); ++b) {
            const auto& disk = *enclosure.hddArray()[b];
            const auto& bay = expected[i].bays[b];
            SCOPED_TRACE(bay.serial);
            // The slot is compared as well as the position, since the two can differ: the second
            // enclosure of two-enclosures has its Slot-C disk at index 1.
            EXPECT_EQ(disk.slotPath(), bay.slot);
            EXPECT_EQ(disk.hddModel(), bay.model);
            EXPECT_EQ(disk.hddSN(), bay.serial);
            EXPECT_EQ(disk.isUnFormated(), bay.unformatted);
            EXPECT_EQ(disk.isRaidFormated(), bay.raid);
            EXPECT_EQ(volumesOf(disk), bay.volumes);
        }
    }
}
} // namespace

namespace {
const std::int64_t hostUid = 0x0001000100000000;
const std::int64_t firstUid = 0x5a17000100000000;

// One machine description with the enclosures a scan of it must give, in the scanner's order.
struct PairingCase {
    const char* fixture;
    std::vector<Enclosure> enclosures;
};

// Machines whose Thunderbolt ports carry the PCIe native hot-plug service.
const std::vector<PairingCase> hotPlugHosts = {
    {"one-enclosure.umockdev",
     {{"Ulvane Quad Bay",
       firstUid,
       1,
       hostUid,
       {{"Slot-A", "Harrow HD4000-NAS", "HR4K-7Q2P1X9A", false, false, {"/dev/sda2"}},
        {"Slot-B", "Meridian MD2000-DT", "MD2A3KQF", false, false, {"/dev/sdb2"}},
        {"Slot-C", "Flash Module 64M", "FM64-000917", false, false, {"/dev/sdc2"}},
        {"Slot-D", "Harrow HD1000-DT", "HR1K-6Y7LR0F3", true, false, {}}}}}},
    {"two-enclosures.umockdev",
     {{"Ulvane Quad Bay",
       firstUid,
       1,
       hostUid,
       {{"Slot-A", "Harrow HD4000-NAS", "HR4K-0001", false, false, {"/dev/sda2"}},
        {"Slot-B", "Harrow HD4000-NAS", "HR4K-0002", true, false, {}}}},
      {"Ulvane Quad Bay II",
       0x5a17000200000000,
       1,
       hostUid,
       {{"Slot-A", "Meridian MD4000-NAS", "MD9B1XCD", false, true, {"/dev/sde"}},
        {"Slot-C", "Meridian MD2000-DT", "MD2B7QQA", false, false, {"/dev/sdf2"}}}}}},
    {"daisy-chain.umockdev",
     {{"Ulvane Quad Bay",
       firstUid,
       1,
       hostUid,
       {{"Slot-A", "Harrow HD4000-NAS", "HR4K-A001", false, false, {"/dev/sda2"}}}},
      {"Ulvane Quad Bay",
       0x5a17000300000000,
       2,
       firstUid,
       {{"Slot-B", "Harrow HD2000-NAS", "HR2K-B002", false, false, {"/dev/sdb2"}}}}}},
    {"two-port-controllers.umockdev",
     {{"Ulvane Quad Bay Duo",
       0x5a17000400000000,
       1,
       hostUid,
       {{"Slot-A", "Harrow HD4000-NAS", "HR4K-P0P0", false, false, {"/dev/sda2"}},
        {"Slot-B", "Harrow HD4000-NAS", "HR4K-P0P1", false, false, {"/dev/sdb2"}},
        {"Slot-C", "Harrow HD4000-NAS", "HR4K-P3P0", false, false, {"/dev/sdc2"}},
        {"Slot-D", "Harrow HD4000-NAS", "HR4K-P3P1", true, false, {}}}}}},
};

// A description without its PCIe port service records: the same machine with the firmware keeping
// hot-plug control.
std::string withoutHotPlugServices(const std::string& file) {
    std::string text;
    int removed = 0;
    for (const auto& device : splitDeviceRecords(file, {}).second) {
        // The services are found by this text in the device path. The port itself lacks it and
        // stays, so the bridges and the disks behind them are still described.
        if (device.path.find(":pcie004") == std::string::npos)
            text += device.text;
        else
            ++removed;
    }
    // If nothing were removed, the scan of the changed text would just repeat the one with the
    // services and prove nothing.
    EXPECT_GT(removed, 0) << file << " has hot-plug services";
    return text;
}
} // namespace

TEST_F(LiveRegistryTestbedTest, EnclosuresArePairedWithTheirBaysByTopology) {
    for (const auto& test : hotPlugHosts) {
        SCOPED_TRACE(test.fixture);
        // Made anew for each machine, so the devices of one description are gone before the next
        // is loaded.
        Testbed testbed;
        testbed.addFile(fixtures + test.fixture);
        Scan scan(mountInfo());
        expectEnclosures(scan.scanner->tbArray(), test.enclosures);
        // A disk that missed its enclosure would turn up in this list, so it has to be empty as
        // well as the bays being right.
        EXPECT_TRUE(scan.scanner->otherDiskArray().empty());
        EXPECT_TRUE(scan.scanner->otherTBArray().empty());
    }
}

TEST_F(LiveRegistryTestbedTest, AHostWithoutHotPlugPortsPutsTheEnclosuresDisksInTheirBays) {
    const std::int64_t second = 0x5a17000200000000;
    const std::int64_t chained = 0x5a17000300000000;
    // The controller's NHI and USB controller sit behind ports of their own, between the enclosures'.
    const std::vector<PairingCase> firmwareHosts = {
        {"firmware-hot-plug-discrete.umockdev",
         {{"Ulvane Quad Bay",
           firstUid,
           1,
           hostUid,
           {{"Slot-A", "Harrow HD4000-NAS", "HR4K-D001", false, false, {"/dev/sda1"}},
            {"Slot-C", "Harrow HD4000-NAS", "HR4K-D003", false, false, {"/dev/sdb1"}}}},
          {"Ulvane Quad Bay II",
           second,
           1,
           hostUid,
           {{"Slot-B", "Meridian MD4000-NAS", "MD4B-D102", false, false, {"/dev/sdc1"}},
            {"Slot-D", "Meridian MD4000-NAS", "MD4B-D104", false, false, {"/dev/sdd1"}}}}}},
        {"firmware-hot-plug-integrated.umockdev",
         {{"Ulvane Quad Bay",
           firstUid,
           1,
           hostUid,
           {{"Slot-A", "Harrow HD4000-NAS", "HR4K-I001", false, false, {"/dev/sda1"}},
            {"Slot-B", "Harrow HD4000-NAS", "HR4K-I002", false, false, {"/dev/sdb1"}},
            {"Slot-D", "Harrow HD4000-NAS", "HR4K-I004", false, false, {"/dev/sdc1"}}}}}},
        {"firmware-hot-plug-daisy-chain.umockdev",
         {{"Ulvane Quad Bay",
           firstUid,
           1,
           hostUid,
           {{"Slot-A", "Harrow HD4000-NAS", "HR4K-C001", false, false, {"/dev/sda1"}}}},
          {"Ulvane Quad Bay",
           chained,
           2,
           firstUid,
           {{"Slot-B", "Harrow HD2000-NAS", "HR2K-C002", false, false, {"/dev/sdb1"}}}}}},
    };
    // Expects a testbed that is already filled. It is shared by the machines described without the
    // services and by those that have them stripped, so both groups meet the same conditions.
    const auto expectInBays = [&](const std::vector<Enclosure>& enclosures) {
        // The capture starts before the Scan, because messages about devices without a port come
        // up while the tree is built.
        DiagnosticsCapture diagnostics;
        Scan scan(mountInfo());
        expectEnclosures(scan.scanner->tbArray(), enclosures);
        EXPECT_TRUE(scan.scanner->otherDiskArray().empty());
        EXPECT_TRUE(scan.scanner->otherTBArray().empty());
        EXPECT_EQ(diagnostics.lines(), std::vector<std::string>{}) << "every device has its port";
    };
    for (const auto& test : firmwareHosts) {
        SCOPED_TRACE(test.fixture);
        Testbed testbed;
        testbed.addFile(fixtures + test.fixture);
        expectInBays(test.enclosures);
    }
    // The expected tables are the ones used with the services in place: taking them away must not
    // move a disk to another bay or enclosure.
    for (const auto& test : hotPlugHosts) {
        SCOPED_TRACE(std::string(test.fixture) + " without its hot-plug services");
        Testbed testbed;
        testbed.addText(withoutHotPlugServices(fixtures + test.fixture));
        expectInBays(test.enclosures);
    }
}

TEST_F(LiveRegistryTestbedTest, UsbDiskOfTheMakerAndADiskInAnotherVendorsDeviceAreOtherDisks) {
    Testbed testbed;
    testbed.addFile(fixtures + "usb-and-other-thunderbolt.umockdev");
    Scan scan(mountInfo());
    EXPECT_TRUE(scan.scanner->tbArray().empty());
    EXPECT_TRUE(scan.scanner->otherTBArray().empty()) << "another vendor's switch is none of the maker's";
    const auto& others = scan.scanner->otherDiskArray();
    ASSERT_EQ(others.size(), 2u);
    EXPECT_EQ(others[0]->hddModel(), "Ulvane Portable SSD");
    EXPECT_EQ(others[0]->devPath(), "/dev/sdg");
    // The kernel counts a disk's size in sectors of 512 bytes, so 976773168 sectors are
    // 500107862016 bytes. The LL keeps the product from overflowing 32 bits.
    EXPECT_EQ(others[0]->diskSize(), 976773168LL * 512);
    EXPECT_EQ(volumesOf(*others[0]), std::vector<std::string>{"/dev/sdg1"});
    // Behind a Thunderbolt tunnel, so external, and in no enclosure of the maker: an eSATA disk.
    EXPECT_EQ(others[1]->hddSN(), "OV-0042");
    EXPECT_EQ(volumesOf(*others[1]), std::vector<std::string>{"/dev/sda2"});
}

TEST_F(LiveRegistryTestbedTest, StartupDiskIsFoundThroughDeviceMapperAndShownAsTheInternalDisk) {
    Testbed testbed;
    testbed.addFile(fixtures + "startup-device-mapper.umockdev");
    // The third field is the device number. The root is on 253:0, a device-mapper node and no
    // partition, so the scan has to follow it down to the NVMe disk below. 259:1 is the EFI
    // partition on that same disk.
    writeFile(mountInfo_, "28 1 253:0 / / rw,relatime - ext4 /dev/mapper/root rw\n"
                          "29 28 259:1 / /boot/efi rw,relatime - vfat /dev/nvme0n1p1 rw\n");
    Scan scan(mountInfo());
    const auto& others = scan.scanner->otherDiskArray();
    ASSERT_EQ(others.size(), 1u);
    EXPECT_EQ(others[0]->hddModel(), "Internal SSD 1TB");
    EXPECT_EQ(others[0]->hddSN(), "S4EVNX0R100231");
    EXPECT_EQ(others[0]->devPath(), "/dev/nvme0n1");
    EXPECT_EQ(others[0]->diskSize(), 1953525168LL * 512);
    // The mounted EFI partition is a volume; the encrypted partition holds the root file system.
    EXPECT_EQ(volumesOf(*others[0]), (std::vector<std::string>{"/dev/nvme0n1p1", "/dev/mapper/root"}));
}

TEST_F(LiveRegistryTestbedTest, UnreadableDevicesAreReportedAndTheRestIsStillScanned) {
    Testbed testbed;
    // A sound enclosure is loaded beside the broken records, to show that they cost it nothing.
    testbed.addFile(fixtures + "one-enclosure.umockdev");
    // A PCI function without its ids, a switch whose unique_id is no UUID, a disk without a size.
    testbed.addText(
        "P: /devices/pci0000:00/0000:00:1f.0\nE: SUBSYSTEM=pci\nA: class=0x060100\n\n"
        "P: /devices/pci0000:00/0000:00:1c.4/0000:03:00.0/0000:04:00.0/0000:05:00.0/domain0/0-0/0-3\n"
        "E: SUBSYSTEM=thunderbolt\nE: DEVTYPE=thunderbolt_device\nA: vendor=0x5a17\nA: device=0x8041\n"
        "A: unique_id=" +
        std::string(300, 'z') +
        "\nA: authorized=1\n\n"
        "P: /devices/pci0000:00/0000:00:1f.2/block/sdz\nN: sdz\nE: SUBSYSTEM=block\nE: DEVTYPE=disk\n"
        "A: dev=8:240\n");
    DiagnosticsCapture diagnostics;
    Scan scan(mountInfo());
    ASSERT_EQ(scan.scanner->tbArray().size(), 2u) << "the switch without a UID is still a switch";
    // The broken switch hangs on the same host as the sound enclosure and must not take any of its
    // four disks.
    EXPECT_EQ(scan.scanner->tbArray()[0]->hddArray().size(), 4u);
    EXPECT_FALSE(scan.scanner->tbArray()[1]->uid());
    const auto lines = diagnostics.lines();
    // Looks for a part of a line anywhere in the output, so neither the order of the messages nor
    // further wording matters.
    const auto mentions = [&](const std::string& part) {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.find(part) != std::string::npos; });
    };
    EXPECT_TRUE(mentions("\"0000:00:1f.0\": cannot read vendor"));
    EXPECT_TRUE(mentions("\"0-3\": unique_id is not a UUID"));
    EXPECT_TRUE(mentions("\"sdz\": cannot read size"));
    // The unique_id above has 300 characters, so a message that quoted it whole would break this
    // limit by itself.
    for (const auto& line : lines)
        EXPECT_LT(line.size(), 200u) << "an offending value is quoted only in part: " << line;
}

TEST_F(LiveRegistryTestbedTest, ReloadingTheLiveMachineNotifiesARemovedEnclosure) {
    Testbed testbed;
    testbed.addFile(fixtures + "two-enclosures.umockdev");
    auto machine = Machine::live();
    auto matching = IORegistry::IOServiceMatching("IOThunderboltSwitch");
    ASSERT_TRUE(matching);
    std::vector<std::string> removed;
    IORegistryIterator present;
    // The callback is registered while both enclosures are present, so that it is in place when
    // the reload finds one of them gone.
    ASSERT_EQ(machine->registry().IOServiceAddMatchingNotification(
                  kIOTerminatedNotification, *matching,
                  [&](IORegistryIterator& iterator) {
                      while (auto* entry = iterator.IOIteratorNext())
                          removed.push_back(entry->properties.at("Device Model Name").text()->c_str());
                  },
                  present),
              kIOReturnSuccess);
    // Taking the device out of the testbed does not change the registry yet. That happens in
    // reloadRegistry below, which returns no error text on success.
    testbed.remove(
        "/sys/devices/pci0000:00/0000:00:1c.4/0000:03:00.0/0000:04:00.0/0000:05:00.0/domain0/0-0/0-3");
    EXPECT_EQ(machine->reloadRegistry(), std::nullopt);
    // The whole list is compared, so a notice for the enclosure that stays, or a second one for
    // the removed one, would fail too.
    EXPECT_EQ(removed, std::vector<std::string>{"Ulvane Quad Bay II"});
}

TEST_F(LiveRegistryTestbedTest, WithoutUdevPropertiesTheKernelsIdentifyDataAndTheMountTableSpeak) {
    Testbed testbed;
    testbed.addFile(fixtures + "kernel-only-disk.umockdev");
    // Linux gives each sd disk 16 minor numbers. sdk is the eleventh disk, so its first partition
    // has the minor 10 * 16 + 1 = 161, and that number ties this mount to the disk.
    writeFile(mountInfo_, "50 1 8:161 / /mnt/data rw - ext4 /dev/sdk1 rw\n");
    Scan scan(mountInfo());
    const auto& others = scan.scanner->otherDiskArray();
    ASSERT_EQ(others.size(), 1u) << "an internal SATA disk is listed with the system disks";
    EXPECT_EQ(others[0]->hddModel(), "Kernel Identified Disk");
    EXPECT_EQ(others[0]->hddSN(), "KRN-SERIAL-7");
    EXPECT_EQ(others[0]->devPath(), "/dev/sdk");
    EXPECT_EQ(volumesOf(*others[0]), std::vector<std::string>{"/dev/sdk1"}) << "open because it is mounted";
    // The path is part of the test: the kernel counts ports from 1 and the registry from 0, so
    // PRT1 stands for a port_no of 2.
    const auto* driver = RegistrySnapshot::find(
        *scan.tree, "IOService:/IOPlatformExpertDevice/PCI0@0000:00/pci8086,a352@17/IOAHCIController/PRT1@1/"
                    "AppleAHCIDiskDriver");
    ASSERT_NE(driver, nullptr) << "the port is port_no - 1";
    EXPECT_EQ(*driver->properties.at("Physical Interconnect Location").text(), "Internal");
}

TEST_F(LiveRegistryTestbedTest, ASwitchThatIsNotAuthorizedTakesNoPciePort) {
    Testbed testbed;
    testbed.addFile(fixtures + "two-enclosures.umockdev");
    // Route 2 sorts between the two enclosures; taking a port, it would push the second one off its own.
    testbed.addText(
        "P: /devices/pci0000:00/0000:00:1c.4/0000:03:00.0/0000:04:00.0/0000:05:00.0/domain0/0-0/0-2\n"
        "E: SUBSYSTEM=thunderbolt\nE: DEVTYPE=thunderbolt_device\nA: vendor=0x5a17\nA: device=0x8045\n"
        "A: vendor_name=Ulvane\nA: device_name=Waiting\n"
        "A: unique_id=5a170009-0000-0000-ffff-ffffffffffff\nA: authorized=0\n");
    Scan scan(mountInfo());
    const auto& enclosures = scan.scanner->tbArray();
    // The waiting switch is still listed, between the other two and with no disks.
    ASSERT_EQ(enclosures.size(), 3u);
    EXPECT_EQ(enclosures[0]->hddArray().size(), 2u);
    EXPECT_EQ(enclosures[1]->moduleName(), "Waiting");
    EXPECT_TRUE(enclosures[1]->hddArray().empty());
    ASSERT_EQ(enclosures[2]->hddArray().size(), 2u);
    // This is the serial expected in the first bay of the second enclosure in the two-enclosures
    // table, so that enclosure kept its own port.
    EXPECT_EQ(enclosures[2]->hddArray()[0]->hddSN(), "MD9B1XCD");
}

TEST_F(LiveRegistryTestbedTest, AnEnclosureThatIsNotAuthorizedIsListedAndMarkedInTheRegistryAndItsSnapshot) {
    Testbed testbed;
    testbed.addFile(fixtures + "unauthorized-enclosure.umockdev");
    DiagnosticsCapture diagnostics;
    Scan scan(mountInfo());
    const auto& enclosures = scan.scanner->tbArray();
    ASSERT_EQ(enclosures.size(), 2u);
    EXPECT_EQ(enclosures[0]->moduleName(), "Ulvane Quad Bay");
    EXPECT_FALSE(enclosures[0]->isUnauthorized());
    EXPECT_EQ(enclosures[0]->hddArray().size(), 2u);
    EXPECT_EQ(enclosures[1]->moduleName(), "Ulvane Quad Bay II");
    EXPECT_TRUE(enclosures[1]->isUnauthorized());
    EXPECT_EQ(enclosures[1]->uid(), 0x5a17000200000000);
    EXPECT_TRUE(enclosures[1]->hddArray().empty()) << "without its PCIe the enclosure shows no controllers";
    EXPECT_TRUE(diagnostics.lines().empty()) << "one authorized device on one busy port pairs as it should";

    // The full path leads through the bridges to the controller's own switch, which the scanner's
    // list of enclosures does not contain.
    const auto* host = RegistrySnapshot::find(
        *scan.tree, "IOService:/IOPlatformExpertDevice/PCI0@0000:00/pci-bridge@1c,4/IOPP/pci-bridge@0/IOPP/"
                    "pci-bridge@0/IOPP/"
                    "pci8086,15eb@0/IOThunderboltController/IOThunderboltSwitchType3@0");
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->properties.at("Authorized").boolean(), true) << "the host's own switch needs no approval";

    // A world captured from this machine carries the mark: its snapshot scans the same.
    Result<std::unique_ptr<IORegistryTree>> snapshot =
        RegistrySnapshot::parse(RegistrySnapshot::format(*scan.tree));
    ASSERT_TRUE(snapshot) << snapshot.error();
    // The parsed tree is moved out of the result, so the result holds nothing useful from here on.
    // The success check above has to come first.
    IORegistry world{std::shared_ptr<const IORegistryTree>(std::move(snapshot.value()))};
    PosixCommandRunner runner;
    DVSScanDevice scanner(world, runner, quietSettings());
    scanner.scanTBDevice();
    // This scanner sees the parsed text and not the testbed, so the mark on the second enclosure
    // must have gone through format and parse.
    ASSERT_EQ(scanner.tbArray().size(), 2u);
    EXPECT_FALSE(scanner.tbArray()[0]->isUnauthorized());
    EXPECT_TRUE(scanner.tbArray()[1]->isUnauthorized());
}

namespace {
// Cuts the line end off a tool's output: "/dev/loop7\n" gives "/dev/loop7". Text without a line
// end comes back whole, as find then gives npos.
std::string firstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

// A loop device on an image of the test's own, holding a mounted ext4; everything undone at the end.
// The device is checked to be backed by the image before it is formatted.
class OwnLoopDisk {
public:
    // Stops at the first tool or check that fails and leaves the reason in problem_, which callers
    // have to look at before they use the disk. node_ and mounted_ note how far it got, so the
    // destructor undoes just the steps that were done.
    explicit OwnLoopDisk(const std::filesystem::path& folder)
        : image_(folder / "bay.img"), mountPoint_(folder / "Bay A") {
        { std::ofstream(image_).put('\0'); }
        // resize_file needs a file that exists, hence the single byte written before. The inner
        // block closes the stream before the file grows.
        std::filesystem::resize_file(image_, bytes);
        std::filesystem::create_directories(mountPoint_);
        const auto attached = runChildProcess("/usr/sbin/losetup", {"--find", "--show", image_.string()});
        if (attached.exitStatus != 0) {
            problem_ = "no loop device: " + attached.errorOutput;
            return;
        }
        node_ = firstLine(attached.output);
        // The bare name is what /sys/block uses: "/dev/loop7" has its last slash at 4, so the name
        // starts at 5 and is "loop7".
        name_ = node_.substr(node_.rfind('/') + 1);
        std::ifstream backing("/sys/block/" + name_ + "/loop/backing_file");
        std::string backingFile;
        std::getline(backing, backingFile);
        // The kernel gives the full path of the backing file, so the image path is resolved first;
        // a temporary folder reached through a link would not match otherwise. The check has to
        // stay ahead of mkfs, which overwrites the device.
        if (backingFile != std::filesystem::canonical(image_).string()) {
            problem_ = node_ + " is not backed by the test's image (" + backingFile + ")";
            node_.clear(); // not ours: never detached
            return;
        }
        // Holds the device number as major:minor, the form a testbed record needs for the disk.
        std::ifstream number("/sys/block/" + name_ + "/dev");
        std::getline(number, devNumber_);
        // The mount is tried only if formatting worked. On a failure of either, node_ stays set,
        // so the device is still detached at the end.
        if (runChildProcess("/usr/sbin/mkfs.ext4", {"-q", "-F", node_}).exitStatus != 0 ||
            runChildProcess("/usr/bin/mount", {node_, mountPoint_.string()}).exitStatus != 0) {
            problem_ = "cannot format or mount " + node_;
            return;
        }
        mounted_ = true;
    }
    // Unmounts before detaching, since the file system is using the device. Results are ignored
    // here, as a destructor has no way to report them through problem_.
    ~OwnLoopDisk() {
        if (mounted_)
            runChildProcess("/usr/bin/umount", {mountPoint_.string()});
        if (!node_.empty())
            runChildProcess("/usr/sbin/losetup", {"--detach", node_});
    }

    // 64 * 1048576 = 67108864 bytes, used both for the image and for the size the scan must
    // report.
    static constexpr std::int64_t bytes = 64 << 20;
    const std::string& problem() const { return problem_; }
    const std::string& node() const { return node_; }
    const std::string& name() const { return name_; }
    const std::string& devNumber() const { return devNumber_; }
    std::string mountPoint() const { return mountPoint_.string(); }

private:
    std::filesystem::path image_;
    std::filesystem::path mountPoint_;
    std::string node_;
    std::string name_;
    std::string devNumber_;
    std::string problem_;
    bool mounted_ = false;
};

} // namespace

TEST_F(LiveRegistryTestbedTest, ABayDiskThatIsARealLoopDeviceShowsItsRealMountPointAndSizes) {
    if (geteuid() != 0)
        GTEST_SKIP() << "making and mounting a loop device needs root";
    // Declared before the disk, so the folder is removed after the image in it has been unmounted
    // and detached.
    TempDir folder;
    OwnLoopDisk disk(folder.path());
    // A machine that offers no loop device, such as many containers, skips the case instead of
    // failing it.
    if (!disk.problem().empty())
        GTEST_SKIP() << disk.problem();
    // Comes after the disk, which needs the real /sys to check its backing file; once the testbed
    // exists, this process sees the testbed's /sys. On the way out the testbed goes first, before
    // the disk is detached.
    Testbed testbed;
    // The record takes name, number and size from the real device, so that the described bay and
    // the mounted file system meet. The \x20 in the model is udev's escape for a space, which the
    // scan turns back into one.
    testbed.addText(oneEnclosureWith({{'A',
                                       disk.name(),
                                       disk.devNumber(),
                                       OwnLoopDisk::bytes,
                                       "Loop\\x20Bay\\x20Disk",
                                       "LOOP-0001",
                                       {},
                                       {}}}));
    MachineSettings settings;
    settings.freeSpaceCommand = "/usr/bin/df";
    // -B512 makes df count in blocks of 512 bytes, the unit of the capacity compared below.
    settings.freeSpaceArguments = {"-B512",
                                   "--output=source,size,used,avail,pcent,iused,iavail,ipcent,target"};
    settings.deviceNodePrefix = "/dev/";
    // Uses the real mount table in place of the empty one from SetUp, since the loop device is
    // really mounted.
    Scan scan("/proc/self/mountinfo", settings);
    ASSERT_EQ(scan.scanner->tbArray().size(), 1u);
    const auto& bays = scan.scanner->tbArray()[0]->hddArray();
    ASSERT_EQ(bays.size(), 4u);
    const auto& bay = *bays[0];
    EXPECT_EQ(bay.slotPath(), "Slot-A");
    EXPECT_EQ(bay.hddModel(), "Loop Bay Disk");
    EXPECT_EQ(bay.devPath(), disk.node());
    EXPECT_EQ(bay.diskSize(), OwnLoopDisk::bytes);
    EXPECT_FALSE(bay.isUnFormated());
    ASSERT_EQ(bay.bsdPathArray().size(), 1u);
    const auto& volume = *bay.bsdPathArray()[0];
    // The file system was made on the whole device without a partition table, so the volume has
    // the same node as the disk.
    EXPECT_EQ(volume.devPath(), disk.node());
    EXPECT_EQ(volume.mountPoint(), disk.mountPoint()) << "the mount point as the free-space tool gives it";
    EXPECT_GT(volume.capacitySize().value_or(0), 0);
    // The device has 67108864 / 512 = 131072 blocks, and the file system cannot be larger than
    // that. A missing capacity counts as 0 and has already failed the check above.
    EXPECT_LE(volume.capacitySize().value_or(0), OwnLoopDisk::bytes / 512);
    EXPECT_GT(volume.availableSize().value_or(0), 0);
}
