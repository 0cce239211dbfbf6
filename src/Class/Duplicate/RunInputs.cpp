/*
 * Condenses the user's choices and the scanner's disk records into one RunInputs value.
 * makeRunInputs() settles the source first, because each bay's volume is compared with it, then
 * gives the bays their labels and names, and last lays the enclosure's disks over them. The
 * RunInputs methods only read the flags set there. The result shares ownership of the enclosure
 * and its disks, so they live as long as it does.
 */
#include "Duplicate/RunInputs.h"

#include <algorithm>

#include "DiskUtil/DiskJobs.h"

namespace {

std::uint64_t blocksBytes(std::optional<std::int64_t> blocks) {
    // Clamped before the cast, since a negative count would turn into a huge unsigned one. A
    // missing or negative count gives 0 bytes, so such a volume fits only an empty selection.
    return static_cast<std::uint64_t>(std::max<std::int64_t>(blocks.value_or(0), 0)) * 512;
}

// An erase frees the whole disk but leaves a margin.
bool fitsOnceErased(std::uint64_t totalSize, std::uint64_t bytes) {
    // A disk of 1,000,000 bytes takes a selection of up to about 990,000.
    return static_cast<double>(totalSize) <= static_cast<double>(bytes) * 0.99;
}
} // namespace

bool RunInputs::allTooSmall() const {
    // An empty bay is not marked too small, so a single empty bay among these three makes the
    // answer false.
    return bays[1].tooSmall && bays[2].tooSmall && bays[3].tooSmall;
}

bool RunInputs::someTooSmall() const {
    return (bays[0].tooSmall && !slotAisSource()) || bays[1].tooSmall || bays[2].tooSmall || bays[3].tooSmall;
}

std::string RunInputs::overSizeVolume() const {
    std::string text;
    for (const RunBay& bay : bays) {
        // Slot-A is recognised by its address, which works only while the loop variable is a
        // reference; a copy would never match.
        if (bay.tooSmall && !(&bay == &bays[0] && slotAisSource()))
            text += " " + bay.name;
    }
    return text + ".";
}

std::array<bool, 4> RunInputs::leftOut() const {
    std::array<bool, 4> out{};
    for (std::size_t i = 0; i < bays.size(); ++i)
        out[i] = !bays[i].takesPart();
    return out;
}

std::vector<std::string> RunInputs::blankBays() const {
    std::vector<std::string> blank;
    for (const RunBay& bay : bays) {
        // Reported whether or not an erase is chosen, so the caller has to check that. A blank
        // disk with no erase still passes takesPart(); it has no mount point to copy to.
        if (bay.blank)
            blank.push_back(bay.bay);
    }
    return blank;
}

std::string volumeTitle(const std::string& mountPoint, const std::string& loginName) {
    return mountPoint == "/" ? loginName : DiskJobs::lastPathComponent(mountPoint);
}

std::string volumeRootFolder(const std::string& mountPoint, const std::string& homeFolder) {
    return mountPoint == "/" ? homeFolder : mountPoint;
}

std::string shownVolumeName(const DVSHddInfo& disk, const std::string& loginName) {
    if (disk.bsdPathArray().empty())
        return disk.isUnFormated() ? "Unformatted" : "None";
    const auto& mountPoint = disk.bsdPathArray().front()->mountPoint();
    return mountPoint ? volumeTitle(*mountPoint, loginName) : "";
}

bool destinationFits(std::uint64_t totalSize, std::optional<std::int64_t> capacityBlocks,
                     std::optional<std::int64_t> availableBlocks, bool erase) {
    // An erase discards the contents, so the capacity counts and not the free space. Without one
    // the selection may fill the free space exactly.
    if (erase)
        return fitsOnceErased(totalSize, blocksBytes(capacityBlocks));
    return totalSize <= blocksBytes(availableBlocks);
}

RunInputs makeRunInputs(const RunChoices& choices, const std::string& loginName,
                        const std::string& homeFolder) {
    RunInputs inputs;
    inputs.enclosure = choices.enclosure;
    inputs.format = choices.format;
    inputs.erase = choices.erase;
    inputs.verify = choices.verify;
    inputs.selectedBytes = choices.selectedBytes;
    // An empty mount point counts as no source, leaving the source's fields empty so that no bay
    // can match it.
    if (choices.sourceMountPoint && !choices.sourceMountPoint->empty()) {
        const std::string& mountPoint = *choices.sourceMountPoint;
        inputs.source = {mountPoint, volumeTitle(mountPoint, loginName),
                         volumeRootFolder(mountPoint, homeFolder)};
    }
    // Builds a bay with its label and name field and defaults for the rest, both for the first
    // fill and for clearing a bay before a disk goes in.
    const auto emptyBay = [&](std::size_t i) {
        RunBay bay;
        bay.bay = DiskJobs::kBayNames[i];
        bay.name = choices.names[i];
        return bay;
    };
    for (std::size_t i = 0; i < DiskJobs::kBayNames.size(); ++i)
        inputs.bays[i] = emptyBay(i);
    if (!choices.enclosure)
        return inputs;
    // A disk in no known bay is shown nowhere; of two disks in one bay the later one is shown.
    for (const auto& disk : choices.enclosure->hddArray()) {
        const auto index = DiskJobs::bayIndex(disk->slotPath().value_or(""));
        if (!index)
            continue;
        RunBay& bay = inputs.bays[*index];
        // Starting afresh keeps a second disk in the same bay from inheriting flags such as blank
        // or tooSmall from the first.
        bay = emptyBay(*index);
        bay.disk = disk;
        bay.shownName = shownVolumeName(*disk, loginName);
        bay.raid = disk->isRaidFormated();
        if (disk->bsdPathArray().empty()) {
            bay.blank = disk->isUnFormated();
            // A blank disk has room only once it is erased, and then its whole size.
            bay.tooSmall = choices.erase && bay.blank &&
                           !fitsOnceErased(choices.selectedBytes,
                                           static_cast<std::uint64_t>(
                                               std::max<std::int64_t>(disk->diskSize().value_or(0), 0)));
            // The code below calls front(), which needs at least one partition.
            continue;
        }
        const DVSBsdInfo& first = *disk->bsdPathArray().front();
        bay.mountPoint = first.mountPoint();
        bay.holdsStartup = first.mountPoint() == "/";
        // The presence test matters because two absent optionals compare equal; without it, an
        // unmounted volume would pass for the source whenever none is chosen.
        bay.holdsSource = inputs.source.mountPoint && first.mountPoint() == inputs.source.mountPoint;
        bay.tooSmall = !destinationFits(choices.selectedBytes, first.capacitySize(), first.availableSize(),
                                        choices.erase);
    }
    return inputs;
}

std::optional<std::string> defaultSource(const DVSThunderboltInfo* enclosure,
                                         const std::vector<std::shared_ptr<DVSHddInfo>>& otherDisks) {
    if (enclosure) {
        for (const auto& disk : enclosure->hddArray()) {
            // A disk without a slot path compares unequal too and is skipped.
            if (disk->slotPath() != "Slot-A")
                continue;
            for (const auto& partition : disk->bsdPathArray()) {
                if (partition->mountPoint())
                    return partition->mountPoint();
            }
        }
    }
    // Also reached when there is an enclosure but its Slot-A disk has no mounted partition.
    for (const auto& disk : otherDisks) {
        for (const auto& partition : disk->bsdPathArray()) {
            if (partition->mountPoint() == "/")
                return "/";
        }
    }
    return std::nullopt;
}
