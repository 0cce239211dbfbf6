#pragma once

#include "DiskUtil/BlockDisk.h"

#include <optional>
#include <string>
#include <vector>

// The checks made before a disk is erased or ejected, over the machine's mount table and the disk's
// partitions, and the readers of the kernel's tables they work on.
namespace DiskSafety {

std::vector<MountEntry> parseMountInfo(const std::string& text);
// The file names of the active swaps, from /proc/swaps.
std::vector<std::string> parseSwaps(const std::string& text);

// The mounts of the disk or any of its partitions, deepest first, the order they can be unmounted in.
std::vector<MountEntry> mountsOf(const BlockDisk& disk, const std::vector<MountEntry>& mounts);

// Why the disk must not be erased or ejected, or absent. keep: mount points (or folders on them) that
// must stay as they are, such as the source of a copy.
std::optional<std::string> refusal(const BlockDisk& disk, const SystemState& state,
                                   const std::vector<std::string>& keep);

// Why the disk is not the one the caller means, or absent when every given field matches.
std::optional<std::string> identityProblem(const BlockDisk& disk, const DiskIdentity& wanted);

} // namespace DiskSafety
