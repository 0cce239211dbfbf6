#pragma once

// For test programs linked with libumockdev and run under umockdev-wrapper only. Include it before any Qt
// header: glib names a member "signals", which Qt defines as a keyword.

#include <gtest/gtest.h>
#include <umockdev.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

// Device records of a umockdev description, each a "P:" block with its device path ("/devices/..."),
// parents before children as in the file.
struct DeviceRecord {
    std::string path;
    std::string text;
};
using DeviceRecords = std::vector<DeviceRecord>;

inline std::string textOf(const DeviceRecords& devices) {
    std::string text;
    for (const DeviceRecord& device : devices)
        text += device.text;
    return text;
}

// The records of a description file that lie at or below one of the given device paths, and the rest.
inline std::pair<DeviceRecords, DeviceRecords> splitDeviceRecords(const std::string& file,
                                                                  const std::vector<std::string>& under) {
    std::ifstream input(file);
    std::stringstream whole;
    whole << input.rdbuf();
    const std::string text = whole.str();
    std::pair<DeviceRecords, DeviceRecords> split;
    for (std::size_t start = 0; start < text.size();) {
        auto stop = text.find("\n\n", start);
        stop = stop == std::string::npos ? text.size() : stop + 2;
        const std::string record = text.substr(start, stop - start);
        start = stop;
        if (record.rfind("P: ", 0) != 0)
            continue;
        const std::string path = record.substr(3, record.find('\n') - 3);
        const bool inside = std::any_of(under.begin(), under.end(), [&](const std::string& top) {
            return path == top || path.rfind(top + "/", 0) == 0;
        });
        (inside ? split.first : split.second).push_back({path, record});
    }
    return split;
}

// A umockdev testbed; gone with the object. A device added to it announces itself with an "add" uevent;
// removing one announces nothing, so unplug() sends the "remove" uevents a kernel would.
//
// umockdev hands each uevent to every listener's datagram socket, which queues ten messages
// (net.unix.max_dgram_qlen), and aborts the program when a queue is full. plug() and unplug() therefore
// send at most that many before they call readEvents, which must let the listener read them.
class UmockdevTestbed {
public:
    static constexpr std::size_t eventsPerBurst = 10;

    UmockdevTestbed() : testbed_(umockdev_testbed_new()) {}
    ~UmockdevTestbed() { g_object_unref(testbed_); }
    UmockdevTestbed(const UmockdevTestbed&) = delete;
    UmockdevTestbed& operator=(const UmockdevTestbed&) = delete;

    void addFile(const std::string& file) {
        GError* error = nullptr;
        const bool added = umockdev_testbed_add_from_file(testbed_, file.c_str(), &error);
        ASSERT_TRUE(added) << file << ": " << (error ? error->message : "?");
    }
    void addText(const std::string& text) {
        GError* error = nullptr;
        const bool added = umockdev_testbed_add_from_string(testbed_, text.c_str(), &error);
        ASSERT_TRUE(added) << (error ? error->message : "?");
    }
    // syspath is "/sys/devices/...".
    void setAttribute(const std::string& syspath, const std::string& name, const std::string& value) {
        umockdev_testbed_set_attribute(testbed_, syspath.c_str(), name.c_str(), value.c_str());
    }
    void setProperty(const std::string& syspath, const std::string& name, const std::string& value) {
        umockdev_testbed_set_property(testbed_, syspath.c_str(), name.c_str(), value.c_str());
    }
    void remove(const std::string& syspath) { umockdev_testbed_remove_device(testbed_, syspath.c_str()); }
    void uevent(const std::string& devicePath, const char* action) {
        umockdev_testbed_uevent(testbed_, ("/sys" + devicePath).c_str(), action);
    }

    void plug(const DeviceRecords& devices, const std::function<void()>& readEvents) {
        for (std::size_t i = 0; i < devices.size(); ++i) {
            addText(devices[i].text);
            if ((i + 1) % eventsPerBurst == 0 || i + 1 == devices.size())
                readEvents();
        }
    }
    // Children first, each with its "remove" uevent sent while it still exists, as the kernel does.
    void unplug(const DeviceRecords& devices, const std::function<void()>& readEvents) {
        for (std::size_t i = 0; i < devices.size(); ++i) {
            const std::string& path = devices[devices.size() - 1 - i].path;
            uevent(path, "remove");
            remove("/sys" + path);
            if ((i + 1) % eventsPerBurst == 0 || i + 1 == devices.size())
                readEvents();
        }
    }

private:
    UMockdevTestbed* testbed_;
};

// two-enclosures.umockdev as a machine with its first enclosure and the second one to plug: the
// second's switch and the PCIe tree behind its hot-plug port.
struct TwoEnclosures {
    DeviceRecords second;
    DeviceRecords first;
};
inline TwoEnclosures splitTwoEnclosures() {
    auto [second, first] = splitDeviceRecords(
        std::string(ULVANE_FIXTURES_DIR) + "/live/two-enclosures.umockdev",
        {"/devices/pci0000:00/0000:00:1c.4/0000:03:00.0/0000:04:00.0/0000:05:00.0/domain0/0-0/0-3",
         "/devices/pci0000:00/0000:00:1c.4/0000:03:00.0/0000:04:04.0/0000:20:00.0"});
    return {std::move(second), std::move(first)};
}

// late-disks.umockdev as a machine whose disks have not come yet: an enclosure's SATA controllers behind
// its tunnel, the maker's USB device and another maker's, and an internal disk are there; each of the
// other disks comes (and goes) on its own.
struct LateDisks {
    static constexpr const char* bridge =
        "/devices/pci0000:00/0000:00:1c.4/0000:03:00.0/0000:04:01.0/0000:06:00.0";
    static std::string file() { return std::string(ULVANE_FIXTURES_DIR) + "/live/late-disks.umockdev"; }
    static std::string bayA() {
        return bridge + std::string("/0000:07:00.0/0000:08:00.0/ata1/host0/target0:0:0/0:0:0:0/block/sda");
    }
    static std::string bayB() {
        return bridge + std::string("/0000:07:01.0/0000:09:00.0/ata3/host2/target2:0:0/2:0:0:0/block/sdb");
    }
    static std::string makerUsb() {
        return "/devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0/block/sdf";
    }
    static std::string otherUsb() {
        return "/devices/pci0000:00/0000:00:14.0/usb2/2-2/2-2:1.0/host7/target7:0:0/7:0:0:0/block/sdg";
    }
    static std::string internal() {
        return "/devices/pci0000:00/0000:00:17.0/ata9/host8/target8:0:0/8:0:0:0/block/sde";
    }

    DeviceRecords machine;
    DeviceRecords bayADisk; // a partition with "Late Photos"
    DeviceRecords bayBDisk; // blank
    DeviceRecords makerUsbDisk;
    DeviceRecords otherUsbDisk;
};
inline LateDisks splitLateDisks() {
    LateDisks late;
    const auto take = [&](const std::string& disk) {
        auto [inside, rest] = splitDeviceRecords(LateDisks::file(), {disk});
        EXPECT_FALSE(inside.empty()) << disk;
        return inside;
    };
    late.bayADisk = take(LateDisks::bayA());
    late.bayBDisk = take(LateDisks::bayB());
    late.makerUsbDisk = take(LateDisks::makerUsb());
    late.otherUsbDisk = take(LateDisks::otherUsb());
    late.machine = splitDeviceRecords(LateDisks::file(), {LateDisks::bayA(), LateDisks::bayB(),
                                                          LateDisks::makerUsb(), LateDisks::otherUsb()})
                       .second;
    return late;
}

// A real block device of the test's own (a loop device) as the disk in one of one-enclosure.umockdev's
// bays. Its records carry no "N:" line, so the real device node is the one used; the sysfs values are
// read by the test before the testbed exists, as the testbed hides the real /sys.
struct BayBlockDevice {
    char slot;             // 'A'..'D'
    std::string name;      // "loop5"
    std::string devNumber; // "7:5"
    std::int64_t bytes;
    std::string model; // as udev encodes it: Loop\x20Bay\x20Disk
    std::string serial;
    // What udev says the whole disk holds (ID_FS_TYPE, ID_FS_LABEL_ENC); empty for nothing.
    std::string fileSystem;
    std::string label;
};

// The folder of the disk controller behind a bay of one-enclosure.umockdev.
inline std::string oneEnclosureBayController(char slot) {
    const std::string bridge = "/devices/pci0000:00/0000:00:1c.4/0000:03:00.0/0000:04:01.0/0000:06:00.0/";
    switch (slot) {
    case 'A':
        return bridge + "0000:07:00.0/0000:08:00.0/ata1/host0/target0:0:0/0:0:0:0";
    case 'B':
        return bridge + "0000:07:01.0/0000:09:00.0/ata3/host2/target2:0:0/2:0:0:0";
    case 'C':
        return bridge + "0000:07:02.0/0000:0a:00.0/ata5/host4/target4:0:0/4:0:0:0";
    default:
        return bridge + "0000:07:03.0/0000:0b:00.0/ata7/host6/target6:0:0/6:0:0:0";
    }
}

inline std::string bayDiskPath(const BayBlockDevice& disk) {
    return oneEnclosureBayController(disk.slot) + "/block/" + disk.name;
}

// A partition of a bay's real block device, with what the kernel says of it: its device number, and
// its start and size in sectors.
struct BayPartition {
    std::string name; // "loop5p1"
    std::string devNumber;
    std::int64_t start;
    std::int64_t sectors;
    int number;
};
inline std::string bayPartitionPath(const BayBlockDevice& disk, const BayPartition& partition) {
    return bayDiskPath(disk) + "/" + partition.name;
}
inline std::string bayPartitionRecord(const BayBlockDevice& disk, const BayPartition& partition) {
    return "P: " + bayPartitionPath(disk, partition) +
           "\nE: SUBSYSTEM=block\nE: DEVTYPE=partition\nE: DEVNAME=/dev/" + partition.name +
           "\nA: start=" + std::to_string(partition.start) +
           "\\n\nA: size=" + std::to_string(partition.sectors) + "\\n\nA: dev=" + partition.devNumber +
           "\\n\nA: partition=" + std::to_string(partition.number) + "\\n\n\n";
}

// The record of a bay's real block device, for one-enclosure.umockdev.
inline std::string bayDiskRecord(const BayBlockDevice& disk) {
    return "P: " + bayDiskPath(disk) + "\nE: SUBSYSTEM=block\nE: DEVTYPE=disk\nE: DEVNAME=/dev/" + disk.name +
           "\nE: ID_MODEL_ENC=" + disk.model + "\nE: ID_SERIAL_SHORT=" + disk.serial +
           (disk.fileSystem.empty()
                ? std::string()
                : "\nE: ID_FS_TYPE=" + disk.fileSystem + "\nE: ID_FS_LABEL_ENC=" + disk.label) +
           "\nA: size=" + std::to_string(disk.bytes / 512) + "\\n\nA: dev=" + disk.devNumber + "\\n\n\n";
}

// The one-enclosure description with the disks of the given bays replaced by real block devices and
// the disks of the bays in `emptied` left out.
inline std::string oneEnclosureWith(const std::vector<BayBlockDevice>& disks,
                                    const std::string& emptied = {}) {
    std::vector<std::string> replaced;
    for (const BayBlockDevice& disk : disks)
        replaced.push_back(oneEnclosureBayController(disk.slot) + "/block");
    for (char slot : emptied)
        replaced.push_back(oneEnclosureBayController(slot) + "/block");
    const auto [gone, rest] =
        splitDeviceRecords(std::string(ULVANE_FIXTURES_DIR) + "/live/one-enclosure.umockdev", replaced);
    EXPECT_EQ(gone.empty(), replaced.empty()) << "the fixture holds the bays' disks";
    std::string text = textOf(rest);
    for (const BayBlockDevice& disk : disks)
        text += bayDiskRecord(disk);
    return text;
}
