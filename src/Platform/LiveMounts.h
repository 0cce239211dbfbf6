#pragma once

#include "System/MountInfo.h"

#include <string>
#include <vector>

// The live machine's mount table as /proc/self/mountinfo gives it.
namespace LiveMounts {
// Every well-formed line; a malformed one, or an unreadable file, gives a diagnostic line.
std::vector<MountInfo::Entry> read(const std::string& file = "/proc/self/mountinfo");
} // namespace LiveMounts
