#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DiskUtil/DiskUtilInfo.h"
#include "ThunderboltDevice/DVSHddInfo.h"
#include "ThunderboltDevice/DVSThunderboltInfo.h"

// The job lists of the erase and eject workflows, made from the scanner's records, and the checks made
// before a disk is erased.
namespace DiskJobs {

using ThunderboltList = std::vector<std::shared_ptr<DVSThunderboltInfo>>;
using HddList = std::vector<std::shared_ptr<DVSHddInfo>>;

// One disk to erase, with what the confirmation names.
struct EraseJob {
    std::string bay;           // "Slot-A".."Slot-D"
    std::string currentVolume; // what the disk holds now
    DiskUtilInfo info;         // device node and new name for the disk utility
};

// The destination name fields, bays A..D, as the user left them.
using NameFields = std::array<std::string, 4>;

// Bays A..D that take no part in a run (too small for the selection even once erased).
using BayMask = std::array<bool, 4>;

// The disks of the enclosure to erase, in list order: every disk in a known bay except RAID members, a
// Slot-A source and the bays left out, which would be erased for nothing. With "APFS" the node is the
// disk's last partition (the whole disk when it has none), otherwise the whole disk (the live machine's
// file systems always erase the whole disk). The new name is the bay's field, "Untitled" for
// "Unformatted".
std::vector<EraseJob> eraseJobs(const DVSThunderboltInfo& enclosure, const std::string& format,
                                const NameFields& names, bool slotAisSource, const BayMask& leftOut = {});

std::vector<DiskUtilInfo> diskUtilJobs(const std::vector<EraseJob>& jobs);

// Why the new names cannot be used (naming the bay), or absent: each must be a usable volume name that the
// chosen file system keeps unchanged as its label, and no two disks may get the same one.
std::optional<std::string> nameRefusal(const std::vector<EraseJob>& jobs, const std::string& format = "");

inline constexpr const char* kConfirmTitle = "Erase Destination Disks";
// The question asked before anything is erased; names every disk and what becomes of it, then the disks
// that will not be erased and why (refusals, from withoutRefusedDisks).
std::string confirmationText(const std::vector<EraseJob>& jobs,
                             const std::vector<std::string>& refusals = {});

// Why the node must not be erased now, as the words that follow the name of the disk ("holds the startup
// volume"), or absent. fresh: the disks of a scan made just now. The node must still belong to a disk
// with the job's model and serial, and that disk must hold neither the startup volume nor the source
// (sourceRoot: the folder the copy reads from).
std::optional<std::string> eraseObstacle(const DiskUtilInfo& job, const std::vector<const DVSHddInfo*>& fresh,
                                         const std::string& sourceRoot);
// The obstacle as the disk utility's reason to stop, right before the erase: "NODE …; it was not erased."
std::optional<std::string> wrongDiskProblem(const DiskUtilInfo& job,
                                            const std::vector<const DVSHddInfo*>& fresh,
                                            const std::string& sourceRoot);
// Takes out of jobs every disk the check right before its erase would refuse, so that the question never
// offers what the run would not do; gives one line per disk taken out, naming its bay: "Slot-A holds the
// source volume …; it will not be erased."
std::vector<std::string> withoutRefusedDisks(std::vector<EraseJob>& jobs,
                                             const std::vector<const DVSHddInfo*>& fresh,
                                             const std::string& sourceRoot);
// Every disk of the scanner's three lists.
std::vector<const DVSHddInfo*> allDisks(const ThunderboltList& tbArray, const HddList& otherDiskArray,
                                        const ThunderboltList& otherTBArray);

// The disk holding the source volume mounted at sourceMountPoint, among the Slot-A disks of the enclosures
// and the other disks; one job per disk. Found by mount point: two disks may hold volumes of one name.
std::vector<DiskUtilInfo> ejectSourceJobs(const std::string& sourceMountPoint, const ThunderboltList& tbArray,
                                          const HddList& otherDiskArray);

// Every disk with partitions of every enclosure, named by its first partition; no Slot-A disk when
// Slot-A is the source.
std::vector<DiskUtilInfo> ejectTargetJobs(const ThunderboltList& tbArray, bool slotAisSource);

// The bays of an enclosure, in order.
inline constexpr std::array<const char*, 4> kBayNames{"Slot-A", "Slot-B", "Slot-C", "Slot-D"};

// "Slot-A".."Slot-D" -> 0..3; absent for anything else.
std::optional<std::size_t> bayIndex(const std::string& bay);
std::string lastPathComponent(const std::string& path);

} // namespace DiskJobs
