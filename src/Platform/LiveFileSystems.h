#pragma once

#include "DiskUtil/FileSystemChoice.h"

#include <optional>
#include <string>
#include <vector>

// What this machine can do with file systems: its programs and the file systems its kernel mounts.
namespace LiveFileSystems {
// The program's path in PATH or the system folders (sbin is often not in a user's PATH).
std::optional<std::string> findProgram(const std::string& name);
// The file systems the kernel mounts: /proc/filesystems, and those whose module it can load.
std::string procFilesystems();
// The file systems this machine can make and mount, in the format box's order.
std::vector<FileSystemChoice> available();
} // namespace LiveFileSystems
