#pragma once

#include "System/IORegistry.h"

#include <cstdint>
#include <string>

// The partition layout that worlds give a formatted disk: a GUID scheme with a closed EFI partition
// (BSD name + "s1") and an open data partition (BSD name + "s2") holding the volume.
namespace DiskLayout {
inline constexpr const char* apfsContent = "7C3457EF-0000-11AA-AA11-00306543ECAC";
inline constexpr const char* hfsContent = "48465300-0000-11AA-AA11-00306543ECAC";
inline constexpr const char* guidSchemeContent = "GUID_partition_scheme";

std::int64_t dataBytesFor(std::int64_t diskBytes);
// Opens the whole medium (its "Size" and "BSD Name" set) and hangs the scheme with both partitions below
// it; returns the data partition. The tree needs the classes of addClasses.
IORegistryEntry& partition(IORegistryEntry& whole, const std::string& volumeName, const std::string& content);
void addClasses(IORegistryTree& tree);
} // namespace DiskLayout
