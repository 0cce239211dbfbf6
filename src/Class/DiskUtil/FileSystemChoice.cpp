/*
 * Keeps the fixed table of file systems a disk can be erased to and answers questions from it:
 * what a machine can make and mount, what fits a disk, and whether a label is acceptable. The rows
 * come from known(); find() hands out pointers into that table, while available() copies the rows
 * that pass its tests of programs and of the /proc/filesystems text. sizeProblem() and fitting()
 * both rest on fits(), so the message and the filter agree. A problem comes back as text ready to
 * show, and an absent value means there is none.
 */
#include "DiskUtil/FileSystemChoice.h"

#include <algorithm>
#include <sstream>

namespace {
constexpr const char* kLinuxData = "0FC63DAF-8483-4772-8E79-3D69D8477DE4";
constexpr const char* kBasicData = "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7";

// Changes only A to Z, whatever the locale, so the bytes of UTF-8 letters pass through untouched.
std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return text;
}

// Counted as UTF-16 units, which is what the exFAT label field holds.
std::size_t utf16Units(const std::string& text) {
    std::size_t units = 0;
    for (unsigned char c : text) {
        // Continuation bytes (10xxxxxx) add nothing. A lead byte from 0xF0 up starts a four-byte
        // character, which takes a surrogate pair: "é" counts 1, an emoji of four bytes counts 2.
        if ((c & 0xC0) != 0x80)
            units += c >= 0xF0 ? 2 : 1;
    }
    return units;
}

bool listed(const std::string& procFilesystems, const std::string& type) {
    std::istringstream lines(procFilesystems);
    std::string line;
    while (std::getline(lines, line)) {
        // A line is "nodev", a tab and the type, or just a tab and the type, so the type is what
        // follows the last blank. It is compared whole: "ntfs3" does not count as "ntfs".
        const auto tab = line.find_last_of("\t ");
        if ((tab == std::string::npos ? line : line.substr(tab + 1)) == type)
            return true;
    }
    return false;
}

std::string plural(std::size_t count, const char* unit) {
    return std::to_string(count) + " " + unit;
}

constexpr std::uint64_t kMiB = 1ull << 20;

std::string mebibytes(std::uint64_t bytes, bool roundUp) {
    // Needed sizes are rounded up and existing ones down, so a disk one byte short of 300 MiB
    // reads as 299 MiB and never seems to meet the limit it misses.
    return std::to_string(roundUp ? (bytes + kMiB - 1) / kMiB : bytes / kMiB) + " MiB";
}
} // namespace

const std::vector<FileSystemChoice>& FileSystemChoice::known() {
    using Unit = LabelUnit;
    // Built once and kept until the program ends, which keeps the pointers from find() valid. The
    // values are matched to the struct's fields by position, so a field added or moved there must
    // be added or moved in each row.
    static const std::vector<FileSystemChoice> choices{
        {"ext4", "ext4", {"ext4"}, {}, 16, Unit::bytes, false, kLinuxData, "An", 1 * kMiB},
        {"exFAT", "exfat", {"exfat"}, {"exfat-fuse"}, 11, Unit::characters, true, kBasicData, "An", 4 * kMiB},
        {"FAT", "vfat", {"vfat"}, {}, 11, Unit::asciiCharacters, true, kBasicData, "A", 1 * kMiB},
        {"NTFS", "ntfs", {"ntfs3"}, {"ntfs-3g"}, 128, Unit::characters, true, kBasicData, "An", 2 * kMiB},
        {"btrfs", "btrfs", {"btrfs"}, {}, 255, Unit::bytes, false, kLinuxData, "A", 114294784},
        {"xfs", "xfs", {"xfs"}, {}, 12, Unit::bytes, false, kLinuxData, "An", 300 * kMiB},
    };
    return choices;
}

const FileSystemChoice* FileSystemChoice::find(const std::string& name) {
    const std::string wanted = lowered(name);
    for (const auto& choice : known()) {
        // Tool types are already lower case in the table, so only the shown name needs lowering.
        // "FAT" and "VFAT" both find the same row.
        if (lowered(choice.name) == wanted || choice.toolType == wanted)
            return &choice;
    }
    return nullptr;
}

std::vector<FileSystemChoice>
FileSystemChoice::available(const std::function<bool(const std::string&)>& hasProgram,
                            const std::string& procFilesystems) {
    std::vector<FileSystemChoice> choices;
    for (const auto& choice : known()) {
        if (!hasProgram("mkfs." + choice.toolType) || choice.mountType(procFilesystems).empty())
            continue;
        // mountType() returns a FUSE type without checking that its helper exists, so that is
        // checked here: without ntfs3 in the kernel, NTFS needs the program mount.ntfs-3g.
        if (!listed(procFilesystems, choice.mountType(procFilesystems)) &&
            !hasProgram("mount." + choice.mountType(procFilesystems)))
            continue;
        choices.push_back(choice);
    }
    return choices;
}

std::string FileSystemChoice::mountType(const std::string& procFilesystems) const {
    // The first listed kernel type wins. An empty result means that the kernel lists none and the
    // row has no FUSE type to fall back on.
    for (const auto& type : kernelTypes) {
        if (listed(procFilesystems, type))
            return type;
    }
    return fuseTypes.empty() ? std::string() : fuseTypes.front();
}

bool FileSystemChoice::fits(std::uint64_t bytes, bool wholeDisk) const {
    // The sizes are unsigned, so a disk no larger than the table's share gets 0 instead of
    // wrapping to a huge number. For xfs, a whole disk of 301 MiB leaves 299 and fails, while 302
    // MiB just fits.
    const std::uint64_t room =
        wholeDisk ? (bytes > kPartitionTableBytes ? bytes - kPartitionTableBytes : 0) : bytes;
    return room >= minimumBytes;
}

std::optional<std::string> FileSystemChoice::sizeProblem(const std::string& what, std::uint64_t bytes,
                                                         bool wholeDisk) const {
    if (fits(bytes, wholeDisk))
        return std::nullopt;
    std::string needed = mebibytes(minimumBytes, true);
    // For xfs on a whole disk this gives "302 MiB (300 MiB for the file system, 2 MiB for the
    // partition table)".
    if (wholeDisk)
        needed = mebibytes(minimumBytes + kPartitionTableBytes, true) + " (" + needed +
                 " for the file system, " + mebibytes(kPartitionTableBytes, true) +
                 " for the partition table)";
    return what + " is too small for " + name + ": at least " + needed + "; it has " +
           mebibytes(bytes, false) + ".";
}

std::vector<std::string> FileSystemChoice::fitting(const std::vector<std::string>& names,
                                                   const std::vector<std::uint64_t>& diskBytes) {
    std::vector<std::string> kept;
    for (const auto& name : names) {
        const FileSystemChoice* choice = find(name);
        // With no disk sizes given, all_of is true and each name is kept.
        if (!choice || std::all_of(diskBytes.begin(), diskBytes.end(),
                                   [&](std::uint64_t bytes) { return choice->fits(bytes, true); }))
            kept.push_back(name);
    }
    return kept;
}

std::optional<std::string> FileSystemChoice::labelProblem(const std::string& label) const {
    switch (labelUnit) {
    case LabelUnit::bytes:
        if (label.size() > labelLimit)
            return article + " " + name + " volume name can be at most " + plural(labelLimit, "bytes") +
                   "; \"" + label + "\" has " + plural(label.size(), "bytes") + ".";
        break;
    case LabelUnit::characters:
        if (utf16Units(label) > labelLimit)
            return article + " " + name + " volume name can be at most " + plural(labelLimit, "characters") +
                   "; \"" + label + "\" has " + plural(utf16Units(label), "characters") + ".";
        break;
    case LabelUnit::asciiCharacters:
        // Characters are checked before the length: once this loop has passed, each byte is one
        // character, so size() below is the character count.
        for (unsigned char c : label) {
            if (c >= 0x80 ||
                std::string("*?.,;:/\\|+=<>[]\"").find(static_cast<char>(c)) != std::string::npos)
                return article + " " + name +
                       " volume name can hold only plain letters, digits, spaces and - _ ! # "
                       "$ % & ' ( ) @ ^ ` { } ~; \"" +
                       label + "\" has others.";
        }
        if (label.size() > labelLimit)
            return article + " " + name + " volume name can be at most " + plural(labelLimit, "characters") +
                   "; \"" + label + "\" has " + plural(label.size(), "characters") + ".";
        break;
    }
    return std::nullopt;
}
