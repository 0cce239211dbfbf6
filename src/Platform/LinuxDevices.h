#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

// What the kernel (and udev, where it keeps a database or a testbed stands in for it) says about the
// devices the live registry shows, read once into plain records. Devices that cannot be read whole are
// left out with a diagnostic line; the others are still read.

struct LinuxPciFunction {
    std::string syspath;
    std::string address;       // "0000:06:02.0"
    std::string parentSyspath; // the PCI function above, empty on a root bus
    std::string rootBus;       // "pci0000:00"
    std::int64_t vendor = 0;
    std::int64_t device = 0;
    std::uint32_t classCode = 0;
    int slot = 0;
    int function = 0;
    bool hotPlugPort = false; // a bridge whose PCIe native hot-plug service is bound

    bool isBridge() const { return (classCode >> 8) == 0x0604; }
    bool isSata() const { return (classCode >> 8) == 0x0106; }
};

struct LinuxThunderboltSwitch {
    std::string name; // "0-301"
    std::string syspath;
    int domain = 0;
    std::uint64_t route = 0;
    int depth = 0;
    std::int64_t vendor = 0;
    std::int64_t device = 0;
    std::string vendorName;
    std::string deviceName;
    std::optional<std::int64_t> uid;
    bool authorized = false;
    std::string controllerSyspath; // the PCI function of the host interface the domain hangs off

    // Domain, route and depth from a name such as "0-301"; false when the name is not of that form.
    static bool parseName(const std::string& name, int& domain, std::uint64_t& route, int& depth);
    // The UID number of a unique_id text: its first eight bytes (sixteen hex digits, dashes skipped)
    // read as one big-endian number, kept bit for bit in the registry's signed 64 bits.
    static std::optional<std::int64_t> uidOf(const std::string& uniqueId);
};

struct LinuxUsbDevice {
    std::string syspath;
    std::string name; // "2-1.3"
    std::int64_t vendor = 0;
    std::int64_t product = 0;
    int speedMbps = 0;
    std::string manufacturer;
    std::string productName;
    std::string pciSyspath; // the host controller's PCI function

    // The registry's "Device Speed" code: 0 low, 1 full, 2 high, 3 super, 4 super+ 10G, 5 super+ 20G.
    static int speedCode(int megabitsPerSecond);
};

struct LinuxBlockDevice {
    std::string name; // "sda1", "nvme0n1", "dm-0"
    std::string syspath;
    std::string node;      // "/dev/sda1"; "/dev/mapper/NAME" for device-mapper devices
    std::string devNumber; // "8:1"
    std::string disk;      // the whole disk's name for a partition, empty for a disk
    int partitionNumber = 0;
    std::int64_t bytes = 0;
    std::vector<std::string> holders;
    std::vector<std::string> slaves;
    std::string partitionTable; // "gpt", "dos", ... for a disk; empty when none is known
    std::string fileSystem;     // "ext4", "vfat", "linux_raid_member", ...; empty when none is known
    std::string partitionType;  // partition type GUID (or MBR type), upper case, empty when unknown
    std::string label;
    bool hasPartitions = false;
    bool mounted = false;
    bool raidMember = false;
    std::string vendor;
    std::string model;
    std::string serial;
    std::optional<int> ataPort; // the ATA port (port_no) a disk sits on
    std::string pciSyspath;     // the nearest PCI function above the disk
    std::string usbSyspath;     // the USB device above the disk, if any

    bool isEfiSystemPartition() const;
    bool isDisk() const { return disk.empty(); }
    // In use or holding something: mounted, partitioned, held by another block device, or carrying a
    // partition table or file system. An EFI system partition counts only when mounted, as it holds
    // no user data. A partition held by another block device (device-mapper, RAID) is not open itself:
    // its holder, shown below it, carries the volume, so the partition is not taken for the disk.
    bool open() const;
};

struct LinuxDevices {
    std::vector<LinuxPciFunction> pciFunctions;
    std::vector<LinuxThunderboltSwitch> switches;
    std::vector<LinuxUsbDevice> usbDevices;
    std::vector<LinuxBlockDevice> blockDevices; // disks and partitions, in the kernel's order
    std::set<std::string> startupDisks;         // names of the disks that back "/"

    // Reads /sys through libudev; the mount table decides what is mounted and what backs "/".
    static LinuxDevices read(const std::string& mountInfoFile = "/proc/self/mountinfo");

    const LinuxPciFunction* pciFunction(const std::string& syspath) const;
    const LinuxBlockDevice* blockDevice(const std::string& name) const;
    // The physical disks below a block device: itself when it has no slaves, else its slaves' disks.
    std::set<std::string> physicalDisksOf(const std::string& name) const;
};

// Text of the kernel's ATA IDENTIFY data ("id" of an ata_device: 256 words in hex): the words from
// first to last as the characters they hold, two to a word, trimmed. Empty when the data is unusable.
std::string ataIdentifyString(const std::string& identify, int firstWord, int lastWord);
// udev's \xHH escapes decoded (ID_MODEL_ENC), then trimmed.
std::string decodeUdevText(const std::string& encoded);
