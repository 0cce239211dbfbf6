#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The kernel's table of the mounts this process sees, in the layout of /proc/self/mountinfo: mount ID,
// parent ID, major:minor, root, mount point, options, optional fields up to a lone "-", file system type,
// source, super-block options. Paths are written with octal escapes for blanks and backslashes.
class MountInfo {
public:
    struct Entry {
        int mountId = 0;
        std::string majorMinor; // "8:1"; the device the mount reads from, also for file systems without one
        std::string mountPoint; // decoded
        std::string fileSystemType;
        std::string source;     // decoded; "/dev/sdb1", "tmpfs", ...
        std::string root = "/"; // decoded; the folder of the file system the mount shows ("/sub" for a bind)

        bool operator==(const Entry&) const = default;
    };

    std::vector<Entry> entries;
    // One message per line that could not be read; the other lines are still taken.
    std::vector<std::string> errors;

    static MountInfo parse(std::string_view text);
    // Reads and parses the file; an unreadable file gives an empty table with one error.
    static MountInfo read(const std::string& file);
    // Turns "\040" and the other three-digit octal escapes back into their bytes.
    static std::string decode(std::string_view escaped);

    // The real mount point of a device whose mount point a tool printed with each byte it would not show
    // (a control character, a byte that is no character) as "?". Absent when no mount of the device
    // reads that way.
    std::optional<std::string> mountPointShownAs(const std::string& source, const std::string& shown) const;
};
