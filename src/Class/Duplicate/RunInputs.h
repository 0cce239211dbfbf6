#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ThunderboltDevice/DVSHddInfo.h"
#include "ThunderboltDevice/DVSThunderboltInfo.h"

// What the user has chosen for a duplicate run, as the window holds it.
struct RunChoices {
    std::shared_ptr<const DVSThunderboltInfo> enclosure; // null while no enclosure is chosen
    std::optional<std::string> sourceMountPoint;         // the volume whose files are listed
    std::array<std::string, 4> names;                    // the bays' name fields A..D as the user left them
    std::string format;                                  // the file system an erase makes
    bool erase = false;
    bool verify = false;
    std::uint64_t selectedBytes = 0; // the size of the selection the bays are judged against
};

struct RunSource {
    std::optional<std::string> mountPoint; // absent: no source
    std::string name;                      // the login name for the startup volume, else the last component
    std::string root;                      // the folder copied from: the home folder for the startup volume
};

// One destination bay and what it brings to a run. A bay shows its disk's first volume.
struct RunBay {
    std::string bay;                        // "Slot-A".."Slot-D"
    std::shared_ptr<const DVSHddInfo> disk; // null: an empty bay
    std::optional<std::string> mountPoint;  // the shown volume's mount point, where it is mounted
    std::string shownName = "None";         // the volume's title, "Unformatted" or "None"
    std::string name;                       // the name field
    bool blank = false;                     // a disk without a partition table
    bool raid = false;
    bool holdsSource = false;  // the shown volume is the source: never a destination
    bool holdsStartup = false; // the shown volume is the startup volume: never a destination
    bool tooSmall = false;     // the selection does not fit, judged as the erase box says

    // Neither erased nor copied to when this is false.
    bool takesPart() const { return disk && !holdsSource && !holdsStartup && !tooSmall; }
};

// The inputs of a duplicate run as plain values, made from the scanner's records and the user's choices:
// the panels show them and the workflows read nothing else.
struct RunInputs {
    std::shared_ptr<const DVSThunderboltInfo> enclosure;
    RunSource source;
    std::array<RunBay, 4> bays;
    std::string format;
    bool erase = false;
    bool verify = false;
    std::uint64_t selectedBytes = 0;

    bool slotAisSource() const { return bays[0].holdsSource; }
    // Slot-B, Slot-C and Slot-D are all too small (Slot-A is never considered).
    bool allTooSmall() const;
    // Some destination is too small: Slot-A only when it is not the source.
    bool someTooSmall() const;
    // The too-small destinations by their name fields, each after a space, then "." (" Alpha Beta.").
    std::string overSizeVolume() const;
    // The bays that are neither erased nor copied to, A..D.
    std::array<bool, 4> leftOut() const;
    // The bays holding a blank disk, which a copy without erase leaves out.
    std::vector<std::string> blankBays() const;
};

RunInputs makeRunInputs(const RunChoices& choices, const std::string& loginName,
                        const std::string& homeFolder);

// The source taken when the source list is built: the first mounted volume of the enclosure's Slot-A
// disk, else the startup volume ("/") when one of the other disks holds it, else none.
std::optional<std::string> defaultSource(const DVSThunderboltInfo* enclosure,
                                         const std::vector<std::shared_ptr<DVSHddInfo>>& otherDisks);

// The title a volume is shown under: the login name for the startup volume, else the mount point's last
// component.
std::string volumeTitle(const std::string& mountPoint, const std::string& loginName);
// The folder a volume's files are listed and copied from: the home folder for the startup volume.
std::string volumeRootFolder(const std::string& mountPoint, const std::string& homeFolder);
// What a bay shows for its disk: its first volume's title (empty when that is not mounted), "Unformatted"
// for a blank disk, "None" for any other disk without partitions.
std::string shownVolumeName(const DVSHddInfo& disk, const std::string& loginName);

// Whether a selection of totalSize bytes fits on a destination volume (sizes in 512-byte blocks): within
// 99 % of its capacity when it is erased first, else within its free space.
bool destinationFits(std::uint64_t totalSize, std::optional<std::int64_t> capacityBlocks,
                     std::optional<std::int64_t> availableBlocks, bool erase);
