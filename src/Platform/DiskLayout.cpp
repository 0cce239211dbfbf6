/*
 * Works out how a disk is split into an EFI partition and a data partition, and adds matching
 * entries below a whole-disk medium in the registry. The size functions need only the disk's byte
 * count, so mounts can be sized without a registry tree. partition uses the same functions, which
 * keeps both views of a disk equal.
 */
#include "DiskLayout.h"

#include "RegistryEditing.h"

#include <algorithm>

namespace {
constexpr std::int64_t efiBytes = 209715200;
constexpr std::int64_t partitionTableBytes = 24576;
constexpr const char* efiContent = "C12A7328-F81F-11D2-BA4B-00A0C93EC93B";

// Small disks get a smaller EFI partition, so that most of the disk remains for the volume.
std::int64_t efiBytesFor(std::int64_t diskBytes) {
    // Rounded down to whole 512-byte sectors. The full 209715200 bytes apply from 1677721600 bytes
    // upwards; a disk of 67108864 gets an eighth, 8388608.
    return std::min(efiBytes, diskBytes / 8 / 512 * 512);
}

// A missing size, or one that is not an integer, counts as 0 and leads to two empty partitions.
std::int64_t sizeOf(const IORegistryEntry& entry) {
    const auto found = entry.properties.find("Size");
    const auto* size =
        found == entry.properties.end() ? nullptr : std::get_if<std::int64_t>(&found->second.value);
    return size ? *size : 0;
}

std::string bsdNameOf(const IORegistryEntry& entry) {
    const auto found = entry.properties.find("BSD Name");
    return found != entry.properties.end() && found->second.text() ? *found->second.text() : std::string();
}
} // namespace

namespace DiskLayout {
std::int64_t dataBytesFor(std::int64_t diskBytes) {
    // The clamp matters for tiny disks: with 0 bytes the difference is -24576, which becomes 0.
    return std::max<std::int64_t>(0, (diskBytes - efiBytesFor(diskBytes) - partitionTableBytes) / 512 * 512);
}

IORegistryEntry& partition(IORegistryEntry& whole, const std::string& volumeName,
                           const std::string& content) {
    // Read from the medium itself, so its size and name must be set beforehand. "disk4" gives
    // disk4s1 and disk4s2.
    const std::int64_t diskBytes = sizeOf(whole);
    const std::string bsdName = bsdNameOf(whole);
    whole.properties["Open"] = {true};
    whole.properties["Leaf"] = {false};
    whole.properties["Content"] = {std::string(guidSchemeContent)};
    IORegistryEntry& scheme =
        RegistryEditing::addChild(whole, "IOGUIDPartitionScheme", "", "IOGUIDPartitionScheme");
    RegistryEditing::addChild(scheme, "EFI System Partition", "1", "IOMedia",
                              {{"Whole", {false}},
                               {"Open", {false}},
                               {"Leaf", {true}},
                               {"Size", {efiBytesFor(diskBytes)}},
                               {"BSD Name", {bsdName + "s1"}},
                               {"Content", {std::string(efiContent)}}});
    // The data partition is the one returned, and it is open from the start, unlike the EFI
    // partition.
    return RegistryEditing::addChild(scheme, volumeName, "2", "IOMedia",
                                     {{"Whole", {false}},
                                      {"Open", {true}},
                                      {"Leaf", {true}},
                                      {"Size", {dataBytesFor(diskBytes)}},
                                      {"BSD Name", {bsdName + "s2"}},
                                      {"Content", {content}}});
}

void addClasses(IORegistryTree& tree) {
    // emplace leaves a class that is already in the table as it is, so calling this twice changes
    // nothing.
    tree.superclassOf.emplace("IOStorage", "IOService");
    tree.superclassOf.emplace("IOPartitionScheme", "IOStorage");
    tree.superclassOf.emplace("IOGUIDPartitionScheme", "IOPartitionScheme");
    tree.superclassOf.emplace("IOMedia", "IOStorage");
}
} // namespace DiskLayout
