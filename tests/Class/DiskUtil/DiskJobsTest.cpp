#include "DiskUtil/DiskJobs.h"

#include <gtest/gtest.h>

using namespace DiskJobs;

namespace {
// A mount of {} stands for a partition that is not mounted.
std::shared_ptr<DVSBsdInfo> partition(const std::string& node, std::optional<std::string> mount) {
    auto p = std::make_shared<DVSBsdInfo>();
    p->setDevPath(node);
    p->setMountPoint(std::move(mount));
    return p;
}

// An empty bay means a disk outside the enclosure's bays. The serial uses only the last character
// of the node, so "/dev/disk5" gives "SN5", but "/dev/disk0" and "/dev/disk10" would share "SN0".
std::shared_ptr<DVSHddInfo> disk(const std::string& bay, const std::string& node,
                                 std::vector<std::shared_ptr<DVSBsdInfo>> partitions, bool raid = false,
                                 bool blank = false) {
    auto d = std::make_shared<DVSHddInfo>();
    d->setSlotPath(bay);
    d->setDevPath(node);
    d->setHddModel("Model " + node);
    d->setHddSN("SN" + node.substr(node.size() - 1));
    d->setBsdPathArray(std::move(partitions));
    d->setIsRaidFormated(raid);
    d->setIsUnFormated(blank);
    return d;
}

// Slot-A Media, Slot-B Alpha, Slot-C Beta, Slot-D blank; disk nodes /dev/disk4 .. /dev/disk7.
std::shared_ptr<DVSThunderboltInfo> enclosure() {
    auto e = std::make_shared<DVSThunderboltInfo>();
    // The first partition of Slot-A is unmounted, so the name Media can only come from the second
    // one.
    e->setHddArray({disk("Slot-A", "/dev/disk4",
                         {partition("/dev/disk4s1", {}), partition("/dev/disk4s2", "/w/Volumes/Media")}),
                    disk("Slot-B", "/dev/disk5", {partition("/dev/disk5s1", "/w/Volumes/Alpha")}),
                    disk("Slot-C", "/dev/disk6", {partition("/dev/disk6s1", "/w/Volumes/Beta")}),
                    disk("Slot-D", "/dev/disk7", {}, false, true)});
    return e;
}

// Takes one value from each job, so that a failed comparison prints the whole list in job order.
std::vector<std::string> field(const std::vector<EraseJob>& jobs, std::string (*get)(const EraseJob&)) {
    std::vector<std::string> values;
    for (const auto& job : jobs)
        values.push_back(get(job));
    return values;
}
std::string nodeOf(const EraseJob& job) {
    return job.info.diskPath().value_or("-");
}
std::string nameOf(const EraseJob& job) {
    return job.info.diskVolume().value_or("-");
}
std::string bayOf(const EraseJob& job) {
    return job.bay;
}

// One name per bay, in bay order. "Backup" differs from the present name Beta, so old and new
// names can be told apart; the blank bay's "Unformatted" must come out as "Untitled".
const NameFields kFields{"Media", "Alpha", "Backup", "Unformatted"};
} // namespace

TEST(DiskJobsTest, EraseJobsFollowTheFieldsAndTheFormat) {
    // The flag true leaves out Slot-A, so jobs[0] is Slot-B and jobs[1] is Slot-C here and in the
    // other tests that pass true.
    const auto jobs = eraseJobs(*enclosure(), "APFS", kFields, true);
    EXPECT_EQ(field(jobs, bayOf), (std::vector<std::string>{"Slot-B", "Slot-C", "Slot-D"}));
    EXPECT_EQ(field(jobs, nameOf), (std::vector<std::string>{"Alpha", "Backup", "Untitled"}));
    // APFS takes the last partition; a disk without one is erased whole.
    EXPECT_EQ(field(jobs, nodeOf), (std::vector<std::string>{"/dev/disk5s1", "/dev/disk6s1", "/dev/disk7"}));
    // currentVolume keeps the name before the erase, while info holds the new one.
    EXPECT_EQ(jobs[1].currentVolume, "Beta");
    EXPECT_EQ(jobs[2].currentVolume, "Unformatted");
    EXPECT_EQ(jobs[0].info.diskModule(), "Model /dev/disk5");
    EXPECT_EQ(jobs[0].info.diskSN(), "SN5");

    // HFS+ takes the whole disk, where APFS took a partition. With the flag false Slot-A is
    // included, which makes four jobs.
    const auto whole = eraseJobs(*enclosure(), "HFS+", kFields, false);
    EXPECT_EQ(field(whole, nodeOf),
              (std::vector<std::string>{"/dev/disk4", "/dev/disk5", "/dev/disk6", "/dev/disk7"}));
    EXPECT_EQ(diskUtilJobs(whole).size(), 4U);
}

TEST(DiskJobsTest, RaidMembersAndDisksOutsideTheBaysAreNotErased) {
    auto e = enclosure();
    // Slot-B drops out as a RAID member, Slot-C because it has no bay, and Slot-A through the
    // flag, which leaves Slot-D.
    e->hddArray()[1]->setIsRaidFormated(true);
    e->hddArray()[2]->setSlotPath("");
    EXPECT_EQ(field(eraseJobs(*e, "APFS", kFields, true), bayOf), std::vector<std::string>{"Slot-D"});
}

TEST(DiskJobsTest, BaysLeftOutOfTheCopyAreNotErased) {
    // The list goes by bay position and true means left out: the third entry drops Slot-C.
    const auto jobs = eraseJobs(*enclosure(), "APFS", kFields, false, {false, false, true, false});
    EXPECT_EQ(field(jobs, bayOf), (std::vector<std::string>{"Slot-A", "Slot-B", "Slot-D"}));
}

TEST(DiskJobsTest, NameRefusalNamesTheBay) {
    auto jobs = eraseJobs(*enclosure(), "APFS", kFields, true);
    EXPECT_EQ(nameRefusal(jobs), std::nullopt);
    // Each name is put into the Slot-C job alone, so the refusal must point at that bay. The last
    // one is 256 bytes long.
    for (const std::string& bad :
         std::vector<std::string>{"", ".", "..", "a/b", "a\tb", std::string(256, 'x')}) {
        jobs[1].info.setDiskVolume(bad);
        const auto refusal = nameRefusal(jobs);
        ASSERT_TRUE(refusal) << bad;
        EXPECT_NE(refusal->find("Slot-C"), std::string::npos) << *refusal;
    }
    // Slot-B already becomes "Alpha", and a clash has to name both bays so the user can tell which
    // fields to change.
    jobs[1].info.setDiskVolume("Alpha");
    const auto twice = nameRefusal(jobs);
    ASSERT_TRUE(twice);
    EXPECT_NE(twice->find("Slot-C"), std::string::npos);
    EXPECT_NE(twice->find("Slot-B"), std::string::npos);
}

TEST(DiskJobsTest, NamesMustBeLabelsTheChosenFileSystemKeeps) {
    auto jobs = eraseJobs(*enclosure(), "ext4", kFields, true);
    // The name is 17 bytes long, one more than an ext4 label holds.
    jobs[1].info.setDiskVolume("Seventeen bytes!!");
    // A world's formats take long names; ext4 would cut this one short.
    EXPECT_EQ(nameRefusal(jobs, "APFS"), std::nullopt);
    const auto refusal = nameRefusal(jobs, "ext4");
    ASSERT_TRUE(refusal);
    EXPECT_NE(refusal->find("Slot-C"), std::string::npos) << *refusal;
    EXPECT_NE(refusal->find("16 bytes"), std::string::npos) << *refusal;
    // The name is far too short to break a length limit, so FAT refuses it for its accented
    // letter, which exFAT accepts.
    jobs[1].info.setDiskVolume("Café");
    EXPECT_EQ(nameRefusal(jobs, "exFAT"), std::nullopt);
    EXPECT_TRUE(nameRefusal(jobs, "FAT"));
}

TEST(DiskJobsTest, ConfirmationNamesEveryDisk) {
    const auto text = confirmationText(eraseJobs(*enclosure(), "APFS", kFields, true));
    EXPECT_NE(text.find("Everything on them will be lost"), std::string::npos);
    // Each line gives bay, old name, model, serial and new name. "model Model" is no slip: the
    // fixture's model names begin with that word.
    for (const char* part : {"Slot-B: Alpha (model Model /dev/disk5, serial SN5) becomes \"Alpha\"",
                             "Slot-C: Beta (model Model /dev/disk6, serial SN6) becomes \"Backup\"",
                             "Slot-D: Unformatted (model Model /dev/disk7, serial SN7) becomes \"Untitled\""})
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
}

TEST(DiskJobsTest, WrongDiskCheckWantsTheSameDiskWithoutStartupOrSource) {
    const auto e = enclosure();
    const auto boot = disk("", "/dev/disk0", {partition("/dev/disk0s2", "/")});
    // Four enclosure disks and the startup disk make five. The list holds raw pointers, so e and
    // boot must outlive it.
    const std::vector<const DVSHddInfo*> fresh = allDisks({e}, {boot}, {});
    ASSERT_EQ(fresh.size(), 5U);
    // Slot-A is included this time, so jobs[0] is Slot-A, jobs[1] Slot-B and jobs[3] the blank
    // Slot-D.
    const auto jobs = diskUtilJobs(eraseJobs(*e, "APFS", kFields, false));
    EXPECT_EQ(wrongDiskProblem(jobs[1], fresh, "/w/Users/ada"), std::nullopt);
    EXPECT_EQ(wrongDiskProblem(jobs[3], fresh, "/w/Users/ada"), std::nullopt); // whole blank disk
    // Slot-A holds the source.
    EXPECT_TRUE(wrongDiskProblem(jobs[0], fresh, "/w/Volumes/Media"));

    // The node still exists but the serial went from SN5 to SN9, as when another disk has taken
    // over the same node.
    auto swapped = jobs[1];
    swapped.setDiskSN("SN9");
    EXPECT_TRUE(wrongDiskProblem(swapped, fresh, "/w/Users/ada"));
    auto gone = jobs[1];
    // No disk in the fresh list has this node.
    gone.setDiskPath("/dev/disk9s1");
    EXPECT_TRUE(wrongDiskProblem(gone, fresh, "/w/Users/ada"));
    // Model and serial are copied from the startup disk, so its identity matches and the mount at
    // "/" is what must cause the refusal.
    DiskUtilInfo startup;
    startup.setDiskPath("/dev/disk0s2");
    startup.setDiskModule(boot->hddModel());
    startup.setDiskSN(boot->hddSN());
    EXPECT_TRUE(wrongDiskProblem(startup, fresh, "/w/Volumes/Media"));
}

TEST(DiskJobsTest, TheQuestionLeavesOutAndNamesWhatTheEraseWouldRefuse) {
    const auto e = enclosure();
    const std::vector<const DVSHddInfo*> fresh = allDisks({e}, {}, {});
    // The source is a volume of the Slot-A disk, which is a destination.
    auto jobs = eraseJobs(*e, "APFS", kFields, false);
    jobs[2].info.setDiskSN("SN9"); // Slot-C's node answers with another disk
    const auto refusals = withoutRefusedDisks(jobs, fresh, "/w/Volumes/Media");
    ASSERT_EQ(jobs.size(), 2U);
    EXPECT_EQ(jobs[0].bay, "Slot-B");
    EXPECT_EQ(jobs[1].bay, "Slot-D");
    ASSERT_EQ(refusals.size(), 2U);
    EXPECT_EQ(refusals[0], "Slot-A holds the source volume /w/Volumes/Media; it will not be erased.");
    EXPECT_EQ(refusals[1], "Slot-C is now another disk (model Model /dev/disk6, serial SN6); it will not be "
                           "erased.");

    const auto text = confirmationText(jobs, refusals);
    EXPECT_EQ(text.find("Slot-A:"), std::string::npos) << text;
    EXPECT_NE(text.find("becomes \"Alpha\"\nSlot-D:"), std::string::npos) << text;
    EXPECT_NE(text.find("\"Untitled\"\n\n" + refusals[0] + "\n" + refusals[1]), std::string::npos) << text;
    EXPECT_EQ(confirmationText(jobs), confirmationText(jobs, {})) << "no refusal, no addition";
}

TEST(DiskJobsTest, EjectSourceTakesTheWholeDiskOfTheMountPointOnce) {
    const auto e = enclosure();
    // The USB disk holds a "Media" of its own, mounted elsewhere than Slot-A's.
    const auto usb =
        disk("", "/dev/disk8",
             {partition("/dev/disk8s1", "/w/Volumes/Travel"), partition("/dev/disk8s2", "/w/Volumes/Travel"),
              partition("/dev/disk8s3", "/w/Other/Media")});
    const auto onSlotA = ejectSourceJobs("/w/Volumes/Media", {e}, {usb});
    ASSERT_EQ(onSlotA.size(), 1U);
    EXPECT_EQ(onSlotA[0].diskPath(), "/dev/disk4");
    EXPECT_EQ(onSlotA[0].diskVolume(), "Media");
    const auto otherMedia = ejectSourceJobs("/w/Other/Media", {e}, {usb});
    ASSERT_EQ(otherMedia.size(), 1U);
    EXPECT_EQ(otherMedia[0].diskPath(), "/dev/disk8");
    EXPECT_EQ(otherMedia[0].diskVolume(), "Media");
    const auto travel = ejectSourceJobs("/w/Volumes/Travel", {e}, {usb});
    ASSERT_EQ(travel.size(), 1U);
    EXPECT_EQ(travel[0].diskPath(), "/dev/disk8");
    EXPECT_TRUE(ejectSourceJobs("/w/Volumes/Alpha", {e}, {usb}).empty()) << "Slot-B holds no source";
}

TEST(DiskJobsTest, EjectTargetsCoversEveryEnclosure) {
    auto second = std::make_shared<DVSThunderboltInfo>();
    second->setHddArray(
        {disk("Slot-A", "/dev/disk10", {partition("/dev/disk10s1", "/w/Volumes/Other")}),
         disk("Slot-B", "/dev/disk11", {partition("/dev/disk11s1", "/w/Volumes/Raid")}, true)});
    auto nodes = [](const std::vector<DiskUtilInfo>& jobs) {
        std::vector<std::string> values;
        for (const auto& job : jobs)
            values.push_back(job.diskPath().value_or("") + " " + job.diskVolume().value_or(""));
        return values;
    };
    // The flag leaves out Slot-A of both enclosures, disk4 and disk10. The RAID disk is ejected
    // although it would not be erased, and the blank disk7 gives no job.
    EXPECT_EQ(nodes(ejectTargetJobs({enclosure(), second}, true)),
              (std::vector<std::string>{"/dev/disk5 Alpha", "/dev/disk6 Beta", "/dev/disk11 Raid"}));
    EXPECT_EQ(nodes(ejectTargetJobs({second}, false)),
              (std::vector<std::string>{"/dev/disk10 Other", "/dev/disk11 Raid"}));
}
