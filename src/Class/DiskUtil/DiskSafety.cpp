/*
 * Reads the kernel's mount and swap tables and decides from them whether a disk may be erased or
 * ejected. The parsers turn text into records; refusal and identityProblem compare such records
 * with a BlockDisk and return a sentence saying what stands in the way, or nothing when no check
 * objects. Nothing is kept between calls, so an answer is only as current as the tables passed in.
 * Mounts are tied to a disk by device number or node, and the same test serves the refusals and
 * the unmount order.
 */
#include "DiskUtil/DiskSafety.h"

#include "System/Path.h"

#include <algorithm>
#include <sstream>

namespace DiskSafety {
namespace {
// mountinfo and swaps write a blank, tab, newline and backslash in a path as \040, \011, \012, \134.
std::string unescaped(const std::string& field) {
    std::string text;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // An escape needs three octal digits after the backslash; otherwise the backslash is kept
        // as an ordinary character. In "/mnt/My\040Disk" the digits 040 are 32, a blank, and i
        // then skips them, giving "/mnt/My Disk".
        if (field[i] == '\\' && i + 3 < field.size() &&
            std::all_of(field.begin() + static_cast<long>(i) + 1, field.begin() + static_cast<long>(i) + 4,
                        [](char c) { return c >= '0' && c <= '7'; })) {
            text += static_cast<char>(std::stoi(field.substr(i + 1, 3), nullptr, 8));
            i += 3;
        } else {
            text += field[i];
        }
    }
    return text;
}

// Splits at runs of white space. Callers must split first and unescape afterwards, or a path
// holding a blank would fall apart into two words.
std::vector<std::string> fields(const std::string& line) {
    std::istringstream stream(line);
    std::vector<std::string> words;
    for (std::string word; stream >> word;)
        words.push_back(word);
    return words;
}

// The device number alone is not enough: file systems such as Btrfs show a number of their own in
// mountinfo, and then only the source node ties the mount to the disk.
bool onDisk(const BlockDisk& disk, const MountEntry& mount) {
    if (mount.device == disk.device || mount.source == disk.node)
        return true;
    return std::any_of(disk.partitions.begin(), disk.partitions.end(), [&](const BlockPartition& partition) {
        return mount.device == partition.device || mount.source == partition.node;
    });
}

bool holdsDevice(const BlockDisk& disk, const DeviceNumber& device) {
    return disk.device == device ||
           std::any_of(disk.partitions.begin(), disk.partitions.end(),
                       [&](const BlockPartition& partition) { return partition.device == device; });
}

// The mount a path lies on: the one with the longest mount point above it (the last such, as the kernel
// stacks mounts).
const MountEntry* mountHolding(const std::vector<MountEntry>& mounts, const std::string& path) {
    // The result points into the caller's vector, so it is valid only while that vector is
    // unchanged; it stays null when no mount lies above the path.
    const MountEntry* found = nullptr;
    for (const auto& mount : mounts) {
        // For "/media/a/x" the mount "/" (length 1) is found first and "/media/a" (length 8)
        // replaces it. With >= a later mount on the same point also replaces the earlier one it
        // covers.
        if (Path(path).hasAncestor(Path(mount.mountPoint)) &&
            (!found || mount.mountPoint.size() >= found->mountPoint.size()))
            found = &mount;
    }
    return found;
}

// Folders of the running system; a disk mounted at or under one of them is part of it.
constexpr const char* kSystemFolders[] = {"/boot", "/efi",  "/usr", "/var", "/etc",  "/opt",
                                          "/srv",  "/root", "/nix", "/bin", "/sbin", "/lib"};

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\t'))
        text.pop_back();
    const auto first = text.find_first_not_of(" \t");
    return first == std::string::npos ? std::string() : text.substr(first);
}

// Models as the kernel pads them and as udev spells them ("WD_My_Passport") compare equal.
std::string comparableModel(std::string text) {
    std::replace(text.begin(), text.end(), '_', ' ');
    return trimmed(text);
}
} // namespace

std::vector<MountEntry> parseMountInfo(const std::string& text) {
    std::vector<MountEntry> mounts;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const auto words = fields(line);
        const auto separator = std::find(words.begin(), words.end(), "-");
        // A usable line has at least five words, the fifth being the mount point, and a "-"
        // followed by type and source. The number of optional fields before the "-" varies, so the
        // last two are counted from it and not from the start of the line.
        if (words.size() < 5 || separator == words.end() || words.end() - separator < 3)
            continue;
        MountEntry entry;
        const auto colon = words[2].find(':');
        if (colon == std::string::npos)
            continue;
        // stoi and stoul throw on text that is no number or is out of range; such a line is
        // skipped and the rest of the table is still read.
        try {
            entry.mountId = std::stoi(words[0]);
            entry.device = {static_cast<unsigned>(std::stoul(words[2].substr(0, colon))),
                            static_cast<unsigned>(std::stoul(words[2].substr(colon + 1)))};
        } catch (const std::exception&) {
            continue;
        }
        entry.mountPoint = unescaped(words[4]);
        entry.fsType = *(separator + 1);
        entry.source = unescaped(*(separator + 2));
        mounts.push_back(std::move(entry));
    }
    return mounts;
}

std::vector<std::string> parseSwaps(const std::string& text) {
    std::vector<std::string> names;
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line); // the heading
    while (std::getline(lines, line)) {
        const auto words = fields(line);
        if (!words.empty())
            names.push_back(unescaped(words.front()));
    }
    return names;
}

std::vector<MountEntry> mountsOf(const BlockDisk& disk, const std::vector<MountEntry>& mounts) {
    std::vector<MountEntry> found;
    for (const auto& mount : mounts) {
        if (onDisk(disk, mount))
            found.push_back(mount);
    }
    // Later mounts may sit on earlier ones: unmount the deepest and the latest first.
    std::reverse(found.begin(), found.end());
    // A mount inside another has the longer path, so sorting by length puts it first. The sort
    // must be stable to keep the reversed order among equal lengths: "/mnt", "/mnt/a" and a second
    // "/mnt" come out as "/mnt/a", the second "/mnt", then the first.
    std::stable_sort(found.begin(), found.end(), [](const MountEntry& a, const MountEntry& b) {
        return a.mountPoint.size() > b.mountPoint.size();
    });
    return found;
}

// The first objection found is returned, so the order of the checks decides which reason the user
// reads when several apply.
std::optional<std::string> refusal(const BlockDisk& disk, const SystemState& state,
                                   const std::vector<std::string>& keep) {
    for (const auto& mount : mountsOf(disk, state.mounts)) {
        if (mount.mountPoint == "/")
            return disk.node + " holds the startup volume \"/\".";
        // Only /home itself is matched, unlike the folders below, so a disk mounted somewhere
        // under /home is not refused for that.
        if (mount.mountPoint == "/home")
            return disk.node + " holds the running system (/home).";
        for (const char* folder : kSystemFolders) {
            if (Path(mount.mountPoint).hasAncestor(Path(folder)))
                return disk.node + " holds the running system (" + mount.mountPoint + ").";
        }
    }
    // A kept path need not be a mount point: the mount it lies on is looked up, and that mount
    // decides whether the disk is concerned.
    for (const auto& path : keep) {
        const MountEntry* mount = mountHolding(state.mounts, path);
        if (mount && onDisk(disk, *mount))
            return disk.node + " holds " + path + ", which must be kept (the source of the copy).";
    }
    for (const auto& swap : state.swapDevices) {
        if (holdsDevice(disk, swap))
            return disk.node + " holds a swap area in use.";
    }
    // A volume mapped from this disk, as with LVM or encryption, is mounted under another device
    // number, so the mount checks above do not see it; the holders do.
    if (!disk.holders.empty())
        return disk.node + " is in use by " + disk.holders.front() + " (device mapper or RAID).";
    for (const auto& partition : disk.partitions) {
        if (!partition.holders.empty())
            return partition.node + " is in use by " + partition.holders.front() +
                   " (device mapper or RAID).";
    }
    for (const auto& mount : mountsOf(disk, state.mounts)) {
        for (const auto& use : state.processUses) {
            // A use that carries a mount id is matched by it directly; otherwise its path is
            // resolved to a mount. -1 stands for no mount found and matches nothing.
            const MountEntry* holding = use.mountId ? nullptr : mountHolding(state.mounts, use.path);
            const int used = use.mountId ? *use.mountId : holding ? holding->mountId : -1;
            if (used >= 0 && used == mount.mountId)
                return mount.mountPoint + " is busy: " + use.command + " (process " +
                       std::to_string(use.pid) + ") has files open on it, so it cannot be unmounted.";
        }
    }
    return std::nullopt;
}

// A wanted field left unset is not checked, but one that is set while the disk reports no value
// counts as a mismatch. An unknown disk is therefore refused, not accepted.
std::optional<std::string> identityProblem(const BlockDisk& disk, const DiskIdentity& wanted) {
    const auto shown = [](const std::optional<std::string>& value) {
        return value ? "\"" + trimmed(*value) + "\"" : std::string("unknown");
    };
    if (wanted.model && (!disk.model || comparableModel(*disk.model) != comparableModel(*wanted.model)))
        return disk.node + " is not the disk expected: its model is " + shown(disk.model) + ", not \"" +
               *wanted.model + "\".";
    if (wanted.serial && (!disk.serial || trimmed(*disk.serial) != trimmed(*wanted.serial)))
        return disk.node + " is not the disk expected: its serial number is " + shown(disk.serial) +
               ", not \"" + *wanted.serial + "\".";
    if (wanted.diskseq && (!disk.diskseq || trimmed(*disk.diskseq) != trimmed(*wanted.diskseq)))
        return disk.node + " is not the disk expected: its disk sequence number is " + shown(disk.diskseq) +
               ", not " + *wanted.diskseq + "; it was replaced or reattached.";
    return std::nullopt;
}

} // namespace DiskSafety
