/*
 * Checks how the user's choices and the disk records become the inputs of a run: a source and four
 * bays, each with its name, mount point and marks. Small builders make volumes, disks and an
 * enclosure; demoChoices puts them together, and a test changes that set before handing it to
 * makeRunInputs. Further tests cover the questions about disks that are too small, the default
 * source and the size rule itself. Sizes are bytes in the builders and in the selection but
 * 512-byte blocks in the volume records, so a number has to be read with its unit.
 */
#include "Duplicate/RunInputs.h"

#include <gtest/gtest.h>

#include <functional>

namespace {
constexpr std::int64_t kGiB = 1 << 30;

// Takes bytes and stores 512-byte blocks. The division drops the remainder, so a volume made with
// a size of 1 has a capacity of 0 blocks; such volumes serve where the size plays no part.
std::shared_ptr<DVSBsdInfo> volume(std::optional<std::string> mount, std::int64_t capacityBytes,
                                   std::int64_t availableBytes) {
    auto v = std::make_shared<DVSBsdInfo>();
    v->setMountPoint(std::move(mount));
    v->setCapacitySize(capacityBytes / 512);
    v->setAvailableSize(availableBytes / 512);
    return v;
}

// The bay is matched by its slot text, and an empty text means a disk that sits in no bay. The
// disk size is kept in bytes, unlike the sizes of the volumes on it.
std::shared_ptr<DVSHddInfo> disk(const std::string& bay, std::vector<std::shared_ptr<DVSBsdInfo>> volumes,
                                 std::int64_t size = 4 * kGiB) {
    auto d = std::make_shared<DVSHddInfo>();
    d->setSlotPath(bay);
    d->setBsdPathArray(std::move(volumes));
    d->setDiskSize(size);
    return d;
}

// A blank disk needs both things: no volumes and the unformatted flag. A disk that merely has no
// volumes is not treated as blank, as one of the cases below shows.
std::shared_ptr<DVSHddInfo> blankDisk(const std::string& bay, std::int64_t size) {
    auto d = disk(bay, {}, size);
    d->setIsUnFormated(true);
    return d;
}

std::shared_ptr<const DVSThunderboltInfo> enclosureOf(std::vector<std::shared_ptr<DVSHddInfo>> disks) {
    auto e = std::make_shared<DVSThunderboltInfo>();
    e->setHddArray(std::move(disks));
    return e;
}

// The demo's bays: Slot-A Media (the source), Slot-B Alpha with 2 GiB free of 4, Slot-C Beta with 64 MiB
// free of 100 MiB, Slot-D a blank 1 GiB disk.
std::vector<std::shared_ptr<DVSHddInfo>> demoDisks() {
    return {disk("Slot-A", {volume("/w/Volumes/Media", 4 * kGiB, kGiB)}),
            disk("Slot-B", {volume("/w/Volumes/Alpha", 4 * kGiB, 2 * kGiB)}),
            disk("Slot-C", {volume("/w/Volumes/Beta", 100 << 20, 64 << 20)}), blankDisk("Slot-D", kGiB)};
}

// The 90 MiB chosen here lie between Beta's two limits: more than its 64 MiB of free space, but
// less than 99 MiB, which is 99 % of its 100 MiB capacity. Beta is therefore too small without
// erasing and large enough with it.
RunChoices demoChoices() {
    RunChoices choices;
    choices.enclosure = enclosureOf(demoDisks());
    choices.sourceMountPoint = "/w/Volumes/Media";
    choices.names = {"Media", "Alpha", "Beta", "Unformatted"};
    choices.format = "APFS";
    choices.selectedBytes = 90 << 20;
    return choices;
}

// A bay as one line: what it shows, where it is mounted and its marks; "-" for an empty bay.
std::string describe(const RunBay& bay) {
    if (!bay.disk)
        return "- " + bay.shownName;
    std::string text = bay.shownName + "@" + bay.mountPoint.value_or("");
    // The marks are added in this fixed order, and the expected strings in the table rely on it.
    // "out" comes last and is the opposite of takesPart(), so it shows the combined result of the
    // marks before it.
    for (const auto& [mark, set] : {std::pair{" blank", bay.blank},
                                    {" raid", bay.raid},
                                    {" source", bay.holdsSource},
                                    {" startup", bay.holdsStartup},
                                    {" small", bay.tooSmall},
                                    {" out", !bay.takesPart()}}) {
        if (set)
            text += mark;
    }
    return text;
}
} // namespace

TEST(RunInputsTest, TheBaysFollowTheRecordsAndTheChoices) {
    struct Case {
        const char* what;
        // Changes a fresh set of demo choices; whatever it leaves alone keeps the demo value.
        std::function<void(RunChoices&)> choose;
        std::string sourceName, sourceRoot;
        std::array<std::string, 4> bays;
    };
    const std::vector<Case> cases{
        {"no enclosure",
         [](RunChoices& c) {
             // Without an enclosure and a source, all four bays read "None" and the source has
             // neither a name nor a root.
             c.enclosure = nullptr;
             c.sourceMountPoint.reset();
         },
         "",
         "",
         {"- None", "- None", "- None", "- None"}},
        {"the demo without erase: Beta too small for 90 MiB, the blank disk not judged",
         [](RunChoices&) {},
         "Media",
         "/w/Volumes/Media",
         {"Media@/w/Volumes/Media source out", "Alpha@/w/Volumes/Alpha", "Beta@/w/Volumes/Beta small out",
          "Unformatted@ blank"}},
        {"erase: Beta judged by 99 % of its capacity, the blank disk by its size",
         [](RunChoices& c) { c.erase = true; },
         "Media",
         "/w/Volumes/Media",
         {"Media@/w/Volumes/Media source out", "Alpha@/w/Volumes/Alpha", "Beta@/w/Volumes/Beta",
          "Unformatted@ blank"}},
        {"erase with more than 99 % of the blank disk chosen",
         [](RunChoices& c) {
             // The blank disk holds 1,073,741,824 bytes and 99 % of that is about 1,063,004,405,
             // so a selection of a full GiB is too large for it. Alpha, with 4 GiB of capacity,
             // still takes part.
             c.erase = true;
             c.selectedBytes = kGiB;
         },
         "Media",
         "/w/Volumes/Media",
         {"Media@/w/Volumes/Media source out", "Alpha@/w/Volumes/Alpha", "Beta@/w/Volumes/Beta small out",
          "Unformatted@ blank small out"}},
        {"the source is the startup volume: Slot-A is a destination",
         [](RunChoices& c) { c.sourceMountPoint = "/"; },
         "ada",
         "/home/ada",
         {"Media@/w/Volumes/Media", "Alpha@/w/Volumes/Alpha", "Beta@/w/Volumes/Beta small out",
          "Unformatted@ blank"}},
        {"a Slot-A disk with two volumes shows the first; the second as source leaves Slot-A a destination",
         [](RunChoices& c) {
             // Slot-A counts as the source's bay only if the volume it shows is the source. The
             // source here is the second volume, so the bay stays a destination and goes on
             // showing Media.
             auto disks = demoDisks();
             disks[0] = disk("Slot-A", {volume("/w/Volumes/Media", 4 * kGiB, kGiB),
                                        volume("/w/Volumes/Extra", kGiB, kGiB)});
             c.enclosure = enclosureOf(disks);
             c.sourceMountPoint = "/w/Volumes/Extra";
         },
         "Extra",
         "/w/Volumes/Extra",
         {"Media@/w/Volumes/Media", "Alpha@/w/Volumes/Alpha", "Beta@/w/Volumes/Beta small out",
          "Unformatted@ blank"}},
        {"a bay holding the startup volume, a RAID member, a volume not mounted, an empty bay",
         [](RunChoices& c) {
             // The RAID mark alone does not take a bay out of the run, whereas holding the startup
             // volume does.
             auto raid = disk("Slot-C", {volume("/w/Volumes/Set", 4 * kGiB, 4 * kGiB)});
             raid->setIsRaidFormated(true);
             c.enclosure = enclosureOf({disk("Slot-A", {volume("/", 4 * kGiB, 4 * kGiB)}),
                                        disk("Slot-B", {volume(std::nullopt, 0, 0)}), raid});
             // With nothing selected, the unmounted volume of size 0 is not marked small, so its
             // line shows only the missing name and mount point.
             c.selectedBytes = 0;
         },
         "Media",
         "/w/Volumes/Media",
         {"ada@/ startup out", "@", "Set@/w/Volumes/Set raid", "- None"}},
        {"a disk without partitions that is not blank; a disk in no bay; two disks in one bay",
         [](RunChoices& c) {
             // A disk without a slot text appears in no bay, and of two disks in one bay the later
             // record wins. The source keeps its name although no disk here carries it, because
             // the name comes from the mount point.
             c.enclosure = enclosureOf({disk("Slot-B", {}), disk("", {volume("/w/Volumes/Lost", 1, 1)}),
                                        disk("Slot-C", {volume("/w/Volumes/Old", kGiB, kGiB)}),
                                        disk("Slot-C", {volume("/w/Volumes/New", kGiB, kGiB)})});
         },
         "Media",
         "/w/Volumes/Media",
         {"- None", "None@", "New@/w/Volumes/New", "- None"}},
    };
    for (const Case& c : cases) {
        // Made anew for each case, so that one case's changes cannot reach the next.
        RunChoices choices = demoChoices();
        c.choose(choices);
        // The last two arguments stand in for the startup volume: with "/" as the source, the run
        // shows the name "ada" and reads from "/home/ada".
        const RunInputs inputs = makeRunInputs(choices, "ada", "/home/ada");
        EXPECT_EQ(inputs.source.name, c.sourceName) << c.what;
        EXPECT_EQ(inputs.source.root, c.sourceRoot) << c.what;
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_EQ(describe(inputs.bays[i]), c.bays[i]) << c.what << ", bay " << i;
    }
}

TEST(RunInputsTest, TheChoicesAreCarriedAsMade) {
    RunChoices choices = demoChoices();
    // The chosen name is what the volume is to be called; the shown name still comes from the
    // record of the disk.
    choices.names[2] = "Backup";
    choices.erase = true;
    choices.verify = true;
    const RunInputs inputs = makeRunInputs(choices, "ada", "/home/ada");
    // Compares pointers: the inputs share the enclosure object and do not hold a copy of it.
    EXPECT_EQ(inputs.enclosure, choices.enclosure);
    EXPECT_EQ(inputs.bays[2].name, "Backup");
    EXPECT_EQ(inputs.bays[2].shownName, "Beta") << "what the bay holds now";
    EXPECT_EQ(inputs.format, "APFS");
    EXPECT_TRUE(inputs.erase);
    EXPECT_TRUE(inputs.verify);
    EXPECT_EQ(inputs.source.mountPoint, "/w/Volumes/Media");
}

TEST(RunInputsTest, OverSizeQuestionsAndTheBaysLeftOut) {
    struct Case {
        const char* what;
        std::array<bool, 4> tooSmall;
        bool slotAisSource;
        // "some" is also true when all destinations are too small, so a caller that tells the two
        // apart has to ask for "all" first.
        bool all, some;
        // Each name is preceded by a space and a period closes the list, so no names at all give
        // ".". This is the form that the text about insufficient space takes.
        const char* names;
    };
    const Case cases[] = {
        {"none", {false, false, false, false}, true, false, false, "."},
        {"B and D", {false, true, false, true}, true, false, true, " Alpha Delta."},
        {"B, C and D, Slot-A fits", {false, true, true, true}, false, true, true, " Alpha Beta Delta."},
        {"a Slot-A source is ignored", {true, false, false, false}, true, false, false, "."},
        {"a Slot-A destination counts", {true, false, false, false}, false, false, true, " Media."},
    };
    for (const Case& c : cases) {
        RunInputs inputs = makeRunInputs(demoChoices(), "ada", "/home/ada");
        const std::array<const char*, 4> names{"Media", "Alpha", "Beta", "Delta"};
        for (std::size_t i = 0; i < 4; ++i) {
            // The marks are set by hand on finished inputs, so these cases do not depend on the
            // sizes of the demo disks. Slot-D is blank in the demo and still counts when marked.
            inputs.bays[i].tooSmall = c.tooSmall[i];
            inputs.bays[i].name = names[i];
        }
        // Decides whether Slot-A is a destination. As the source it is passed over in the size
        // questions, even when marked too small.
        inputs.bays[0].holdsSource = c.slotAisSource;
        EXPECT_EQ(inputs.allTooSmall(), c.all) << c.what;
        EXPECT_EQ(inputs.someTooSmall(), c.some) << c.what;
        EXPECT_EQ(inputs.overSizeVolume(), c.names) << c.what;
        const auto leftOut = inputs.leftOut();
        // A bay is left out for its size, and Slot-A also when it holds the source.
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_EQ(leftOut[i], c.tooSmall[i] || (i == 0 && c.slotAisSource)) << c.what << ", bay " << i;
    }
    EXPECT_EQ(makeRunInputs(demoChoices(), "ada", "/home/ada").blankBays(),
              std::vector<std::string>{"Slot-D"});
}

TEST(RunInputsTest, TheDefaultSourceIsTheFirstMountedSlotAVolumeElseTheStartupVolume) {
    // The startup volume is second on its disk and the USB disk comes first in the lists below, so
    // the search has to look at every volume and not just at the first.
    const auto startupDisk = disk("", {volume("/boot/efi", 1, 1), volume("/", 4 * kGiB, kGiB)});
    const auto usbDisk = disk("", {volume("/w/Volumes/Stick", kGiB, kGiB)});
    // Slot-B stands before Slot-A, and Slot-A's first volume is not mounted. The answer Media
    // shows that the bay decides, not the order of the disks, and that unmounted volumes are
    // passed over.
    const auto twoVolumes =
        enclosureOf({disk("Slot-B", {volume("/w/Volumes/Alpha", 1, 1)}),
                     disk("Slot-A", {volume(std::nullopt, 1, 1), volume("/w/Volumes/Media", 1, 1),
                                     volume("/w/Volumes/Extra", 1, 1)})});
    const auto unmounted = enclosureOf({disk("Slot-A", {volume(std::nullopt, 1, 1)})});
    EXPECT_EQ(defaultSource(twoVolumes.get(), {usbDisk, startupDisk}), "/w/Volumes/Media");
    EXPECT_EQ(defaultSource(unmounted.get(), {usbDisk, startupDisk}), "/");
    // A mounted USB volume is no substitute: without a Slot-A volume and without "/" there is no
    // default source.
    EXPECT_EQ(defaultSource(unmounted.get(), {usbDisk}), std::nullopt);
    EXPECT_EQ(defaultSource(nullptr, {startupDisk}), "/");
}

TEST(RunInputsTest, ASelectionFitsUpToTheLimitOfItsRule) {
    // total is in bytes, capacity and available in 512-byte blocks. With erase the limit is 99 %
    // of the capacity, otherwise the free space; a selection exactly at the limit still fits.
    struct Case {
        std::uint64_t total;
        std::optional<std::int64_t> capacity;
        std::optional<std::int64_t> available;
        bool erase;
        bool fits;
    };
    // Divides without a remainder into 1,953,125,000 blocks, so 99 % is exactly 990,000,000,000
    // bytes and one byte more can be tested as too much.
    constexpr std::int64_t tb = 1'000'000'000'000 / 512; // a capacity of 10^12 bytes
    const Case cases[] = {
        {1000 * 512, 4000, 1000, false, true}, // exactly the free space
        {1000 * 512 + 1, 4000, 1000, false, false},
        {0, 4000, 0, false, true},            // nothing ticked fits anywhere
        {990'000'000'000, tb, 0, true, true}, // 99 % of the capacity, whatever the free space
        {990'000'000'001, tb, 0, true, false},
        {990'000'000'000, tb, 0, false, false},        // the same selection without erasing
        {1, std::nullopt, std::nullopt, false, false}, // no sizes from the free-space tool
    };
    for (const Case& c : cases)
        EXPECT_EQ(destinationFits(c.total, c.capacity, c.available, c.erase), c.fits)
            << c.total << (c.erase ? " erase" : "");
}
