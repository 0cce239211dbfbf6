/*
 * Turns the scanner's disk records into job lists for erasing and ejecting, and decides which
 * disks an erase must leave alone. Erase jobs are picked from one enclosure, thinned against a
 * fresh scan and worded as a question; only their DiskUtilInfo part goes on to the disk utility.
 * The rules in eraseObstacle() serve both the thinning and the check of a single job, so the
 * question and the erase cannot disagree about what is refused. Nothing here touches a device or
 * keeps state between calls.
 */
#include "DiskUtil/DiskJobs.h"

#include <algorithm>

#include "DiskUtil/DiskUtil.h"
#include "DiskUtil/FileSystemChoice.h"

namespace DiskJobs {
namespace {
// Notes the serial and model next to the job, because a device node can pass to another disk
// between two scans; eraseObstacle() compares them later. The callers still have to set the path
// and the volume name.
DiskUtilInfo recordFor(const DVSHddInfo& disk) {
    DiskUtilInfo info;
    info.setDiskSN(disk.hddSN());
    info.setDiskModule(disk.hddModel());
    return info;
}

// Judges the disk by its first partition alone: mounted at "/Volumes/Media" it gives "Media". The
// root mount is handled first, since its last path component would be just "/".
std::string currentVolumeOf(const DVSHddInfo& disk) {
    if (disk.bsdPathArray().empty())
        return disk.isUnFormated() ? "Unformatted" : "None";
    const auto& mount = disk.bsdPathArray().front()->mountPoint();
    if (!mount || mount->empty())
        return "(not mounted)";
    if (*mount == "/")
        return "the startup volume";
    return lastPathComponent(*mount);
}

std::string shown(const std::optional<std::string>& value) {
    return value && !value->empty() ? *value : "unknown";
}

// Accepts the disk's own node or that of one of its partitions, because an "APFS" erase job
// carries a partition's node.
bool holdsNode(const DVSHddInfo& disk, const std::string& node) {
    if (disk.devPath() == node)
        return true;
    return std::any_of(disk.bsdPathArray().begin(), disk.bsdPathArray().end(),
                       [&](const auto& partition) { return partition->devPath() == node; });
}
} // namespace

std::optional<std::size_t> bayIndex(const std::string& bay) {
    for (std::size_t i = 0; i < kBayNames.size(); ++i) {
        if (bay == kBayNames[i])
            return i;
    }
    return std::nullopt;
}

// Slashes at the end are ignored: in "/Volumes/Media/" the last other character is at 13 and the
// slash before it at 8, so five characters from 9 are taken, "Media". A path of slashes only gives
// "/", an empty one stays empty, and a name without a slash comes back whole.
std::string lastPathComponent(const std::string& path) {
    auto end = path.find_last_not_of('/');
    if (end == std::string::npos)
        return path.empty() ? "" : "/";
    const auto start = path.find_last_of('/', end);
    return path.substr(start == std::string::npos ? 0 : start + 1,
                       end - (start == std::string::npos ? 0 : start + 1) + 1);
}

std::vector<EraseJob> eraseJobs(const DVSThunderboltInfo& enclosure, const std::string& format,
                                const NameFields& names, bool slotAisSource, const BayMask& leftOut) {
    std::vector<EraseJob> jobs;
    for (const auto& disk : enclosure.hddArray()) {
        const auto bay = bayIndex(disk->slotPath().value_or(""));
        // A disk in no known bay has no name field, so nothing says what it should be called.
        if (!bay || disk->isRaidFormated() || (*bay == 0 && slotAisSource) || leftOut[*bay])
            continue;
        EraseJob job{kBayNames[*bay], currentVolumeOf(*disk), recordFor(*disk)};
        const auto& partitions = disk->bsdPathArray();
        // With "APFS" and the partitions disk2s1 and disk2s2 the job gets disk2s2. The partition
        // test also keeps back() from being called on an empty list.
        job.info.setDiskPath(format == "APFS" && !partitions.empty() ? partitions.back()->devPath()
                                                                     : disk->devPath());
        // "Unformatted" is what a blank disk shows, not a name the user chose. Other text, even an
        // empty field, passes unchanged and is left to nameRefusal().
        job.info.setDiskVolume(names[*bay] == "Unformatted" ? "Untitled" : names[*bay]);
        jobs.push_back(std::move(job));
    }
    return jobs;
}

std::vector<DiskUtilInfo> diskUtilJobs(const std::vector<EraseJob>& jobs) {
    std::vector<DiskUtilInfo> infos;
    for (const auto& job : jobs)
        infos.push_back(job.info);
    return infos;
}

std::optional<std::string> nameRefusal(const std::vector<EraseJob>& jobs, const std::string& format) {
    // An unknown or empty format finds nothing; then only the general rules for volume names
    // apply.
    const FileSystemChoice* fileSystem = FileSystemChoice::find(format);
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const auto name = jobs[i].info.diskVolume().value_or("");
        auto problem = DiskUtil::volumeNameProblem(name);
        if (!problem && fileSystem)
            problem = fileSystem->labelProblem(name);
        if (problem)
            return "The new volume name for " + jobs[i].bay + " cannot be used. " + *problem;
        // Compares with the earlier jobs only, so each pair is met once. If Slot-B and Slot-C are
        // both to become "Backup", the message is about Slot-C and names Slot-B as the other.
        for (std::size_t j = 0; j < i; ++j) {
            if (jobs[j].info.diskVolume() == name)
                return "The new volume name for " + jobs[i].bay + " is the same as for " + jobs[j].bay +
                       ": \"" + name + "\". Each disk needs a name of its own.";
        }
    }
    return std::nullopt;
}

std::string confirmationText(const std::vector<EraseJob>& jobs, const std::vector<std::string>& refusals) {
    std::string text = "These disks will be erased. Everything on them will be lost.\n";
    for (const auto& job : jobs) {
        text += "\n" + job.bay + ": " + job.currentVolume + " (model " + shown(job.info.diskModule()) +
                ", serial " + shown(job.info.diskSN()) + ") becomes \"" + job.info.diskVolume().value_or("") +
                "\"";
    }
    // Replaces the opening sentence instead of adding to it, since it would announce an erase that
    // does not happen. The refusals still follow and explain why the list is empty.
    if (jobs.empty())
        text = "No disk of this enclosure can be erased.";
    if (!refusals.empty())
        text += "\n";
    for (const auto& refusal : refusals)
        text += "\n" + refusal;
    return text;
}

// Goes from the disk's presence to its identity to its mounts, and returns the first obstacle
// found. The caller puts the disk's name in front, so each text begins with a verb.
std::optional<std::string> eraseObstacle(const DiskUtilInfo& job, const std::vector<const DVSHddInfo*>& fresh,
                                         const std::string& sourceRoot) {
    const auto node = job.diskPath().value_or("");
    const auto found = std::find_if(fresh.begin(), fresh.end(),
                                    [&](const DVSHddInfo* disk) { return holdsNode(*disk, node); });
    // The empty node is tested on its own, because it could otherwise match a record that has no
    // path. This test must also precede the use of found.
    if (node.empty() || found == fresh.end())
        return "is no longer there";
    const DVSHddInfo& disk = **found;
    // Model and serial must both be the same as when the job was made. A value that has appeared
    // or vanished since then counts as a difference too.
    if (disk.hddModel() != job.diskModule() || disk.hddSN() != job.diskSN())
        return "is now another disk (model " + shown(disk.hddModel()) + ", serial " + shown(disk.hddSN()) +
               ")";
    // Looks at all partitions of the disk, even when the job names just one of them.
    for (const auto& partition : disk.bsdPathArray()) {
        const auto& mount = partition->mountPoint();
        if (mount == "/")
            return "holds the startup volume";
        // The paths are compared as whole strings, so sourceRoot has to be the mount point,
        // spelled as the scan spells it.
        if (mount && !mount->empty() && *mount == sourceRoot)
            return "holds the source volume " + sourceRoot;
    }
    return std::nullopt;
}

std::optional<std::string> wrongDiskProblem(const DiskUtilInfo& job,
                                            const std::vector<const DVSHddInfo*>& fresh,
                                            const std::string& sourceRoot) {
    if (const auto obstacle = eraseObstacle(job, fresh, sourceRoot))
        return job.diskPath().value_or("The disk") + " " + *obstacle + "; it was not erased.";
    return std::nullopt;
}

std::vector<std::string> withoutRefusedDisks(std::vector<EraseJob>& jobs,
                                             const std::vector<const DVSHddInfo*>& fresh,
                                             const std::string& sourceRoot) {
    std::vector<std::string> refusals;
    std::vector<EraseJob> kept;
    // Keeps the order of the remaining jobs: from Slot-A, Slot-B and Slot-C with Slot-B refused,
    // Slot-A and Slot-C stay and one line is returned. The caller's list is replaced only after
    // the loop, which still reads from it.
    for (auto& job : jobs) {
        if (const auto obstacle = eraseObstacle(job.info, fresh, sourceRoot))
            refusals.push_back(job.bay + " " + *obstacle + "; it will not be erased.");
        else
            kept.push_back(std::move(job));
    }
    jobs = std::move(kept);
    return refusals;
}

// The pointers own nothing, so the lists must keep their disks alive for as long as the result is
// used.
std::vector<const DVSHddInfo*> allDisks(const ThunderboltList& tbArray, const HddList& otherDiskArray,
                                        const ThunderboltList& otherTBArray) {
    std::vector<const DVSHddInfo*> disks;
    for (const auto* list : {&tbArray, &otherTBArray}) {
        for (const auto& device : *list) {
            for (const auto& disk : device->hddArray())
                disks.push_back(disk.get());
        }
    }
    for (const auto& disk : otherDiskArray)
        disks.push_back(disk.get());
    return disks;
}

std::vector<DiskUtilInfo> ejectSourceJobs(const std::string& sourceMountPoint, const ThunderboltList& tbArray,
                                          const HddList& otherDiskArray) {
    std::vector<const DVSHddInfo*> candidates;
    for (const auto& enclosure : tbArray) {
        for (const auto& disk : enclosure->hddArray()) {
            if (disk->slotPath() == "Slot-A")
                candidates.push_back(disk.get());
        }
    }
    for (const auto& disk : otherDiskArray)
        candidates.push_back(disk.get());
    std::vector<DiskUtilInfo> jobs;
    for (const DVSHddInfo* disk : candidates) {
        for (const auto& partition : disk->bsdPathArray()) {
            const auto& mount = partition->mountPoint();
            // An unmounted partition has no value here and so differs from the source as well;
            // past this line the mount point can be read without another test.
            if (mount != sourceMountPoint)
                continue;
            // A disk can turn up twice, through a second matching partition or by being in both
            // lists. Its node decides, so it is ejected once.
            const bool listed = std::any_of(jobs.begin(), jobs.end(), [&](const DiskUtilInfo& job) {
                return job.diskPath() == disk->devPath();
            });
            if (listed)
                continue;
            auto job = recordFor(*disk);
            job.setDiskPath(disk->devPath());
            job.setDiskVolume(lastPathComponent(*mount));
            jobs.push_back(std::move(job));
        }
    }
    return jobs;
}

std::vector<DiskUtilInfo> ejectTargetJobs(const ThunderboltList& tbArray, bool slotAisSource) {
    std::vector<DiskUtilInfo> jobs;
    for (const auto& enclosure : tbArray) {
        for (const auto& disk : enclosure->hddArray()) {
            // The test for partitions also protects front() below, which needs at least one.
            if (disk->bsdPathArray().empty() || (slotAisSource && disk->slotPath() == "Slot-A"))
                continue;
            auto job = recordFor(*disk);
            job.setDiskPath(disk->devPath());
            // If the first partition is not mounted, the volume name is empty, but the disk still
            // gets its job.
            job.setDiskVolume(lastPathComponent(disk->bsdPathArray().front()->mountPoint().value_or("")));
            jobs.push_back(std::move(job));
        }
    }
    return jobs;
}

} // namespace DiskJobs
