#pragma once

#include <string>
#include <vector>

// The live machine's mount table as /proc/self/mountinfo gives it.
struct LiveMount {
    std::string devNumber;  // "254:0"
    std::string mountPoint; // octal escapes decoded
    std::string fileSystem; // "ext4", "tmpfs", ...
    std::string source;     // "/dev/vda", "tmpfs", ...
};

namespace LiveMounts {
// Every well-formed line; a malformed one gives a diagnostic line and is skipped. An unreadable file
// gives a diagnostic line and no mounts.
std::vector<LiveMount> read(const std::string& file = "/proc/self/mountinfo");
std::vector<LiveMount> parse(const std::string& text);
} // namespace LiveMounts
