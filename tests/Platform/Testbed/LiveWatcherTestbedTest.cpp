#include "LiveWatcher.h"
#include "Machine.h"

#include "EventRecorder.h"
#include "TempDir.h"
#include "UmockdevTestbed.h"
#include "WaitFor.h"

#include "DiskUtil/DiskJobClaims.h"
#include "ThunderboltDevice/ThunderBoltMonitor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {
using Change = MachineWatcher::Change;

std::string pathEndingIn(const DeviceRecords& devices, const std::string& end) {
    const auto found = std::find_if(devices.begin(), devices.end(), [&](const DeviceRecord& device) {
        return device.path.size() >= end.size() &&
               device.path.compare(device.path.size() - end.size(), end.size(), end) == 0;
    });
    return found == devices.end() ? std::string() : found->path;
}

// The live machine of a testbed with its hot-plug monitor and a watcher, whose changes are taken as the
// event loop would: the registry is read again after each burst.
class WatchedMachine {
public:
    explicit WatchedMachine(const std::string& mountTable, const DiskJobClaims* claims = nullptr)
        : machine_(Machine::live()), monitor_(machine_->registry(), center_) {
        writeFile(dir_ / "mountinfo", mountTable);
        monitor_.MonitorInit();
        auto started = LiveWatcher::start((dir_ / "mountinfo").string(), claims);
        EXPECT_TRUE(started) << started.error();
        if (started)
            watcher_ = std::move(started.value());
        EXPECT_TRUE(watcher_ && watcher_->watchesDevices());
    }

    LiveWatcher& watcher() { return *watcher_; }
    // Let the testbed send the next burst once this one is read.
    std::function<void()> reader() {
        return [this] { readBurst(); };
    }
    void readBurst() {
        std::vector<Change> burst;
        ASSERT_TRUE(waitFor([&] {
            burst = watcher_->takeChanges();
            return !burst.empty();
        }));
        EXPECT_TRUE(watcher_->takeChanges().empty()) << "the whole burst is taken at once";
        take(burst);
    }
    // What a step brought: its changes, once a burst of the maker's disks it began has ended, and the
    // hot-plug monitor's posts.
    std::pair<std::vector<Change>, std::vector<std::string>> seen() {
        EXPECT_TRUE(waitFor([&] {
            take(watcher_->takeChanges());
            return !watcher_->makerDisksPending();
        }));
        auto result = std::make_pair(std::move(changes_), std::move(recorder_.posted));
        changes_.clear();
        recorder_.posted.clear();
        return result;
    }

private:
    void take(const std::vector<Change>& burst) {
        changes_.insert(changes_.end(), burst.begin(), burst.end());
        if (std::find(burst.begin(), burst.end(), Change::registry) != burst.end()) {
            EXPECT_EQ(machine_->reloadRegistry(), std::nullopt);
        }
    }

    TempDir dir_;
    std::unique_ptr<Machine> machine_;
    EventCenter center_;
    EventRecorder recorder_{center_, {"TBDeviceAttached", "TBDeviceDeattached"}};
    ThunderBoltMonitor monitor_;
    std::unique_ptr<LiveWatcher> watcher_;
    std::vector<Change> changes_;
};

// One registry change for each burst of a step's uevents, then what follows them.
std::vector<Change> bursts(std::size_t uevents, const std::vector<Change>& then = {}) {
    std::vector<Change> changes(
        (uevents + UmockdevTestbed::eventsPerBurst - 1) / UmockdevTestbed::eventsPerBurst, Change::registry);
    changes.insert(changes.end(), then.begin(), then.end());
    return changes;
}

struct Step {
    const char* what;
    std::function<void()> act;
    std::vector<Change> changes;
    std::vector<std::string> posted;
};

void runSteps(WatchedMachine& machine, const std::vector<Step>& steps) {
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        const auto [changes, posted] = machine.seen();
        EXPECT_EQ(changes, step.changes);
        EXPECT_EQ(posted, step.posted);
    }
}
} // namespace

// The testbed's uevents reach the watcher's device monitor (the kernel's kind: no udev daemon runs in a
// testbed), and the registry read again tells the hot-plug monitor what came and went.
TEST(LiveWatcherTestbedTest, PlugChangeAndUnplugOfAnEnclosureReachTheWatcherAndTheHotPlugMonitor) {
    const TwoEnclosures enclosures = splitTwoEnclosures();
    const std::string mountedPartition = pathEndingIn(enclosures.first, "/block/sda/sda2");
    const std::string unmountedDisk = pathEndingIn(enclosures.first, "/block/sdb");
    ASSERT_FALSE(mountedPartition.empty() || unmountedDisk.empty());
    ASSERT_GT(bursts(enclosures.second.size()).size(), 1u) << "a plug takes more than one burst";
    UmockdevTestbed testbed;
    testbed.addText(textOf(enclosures.first));
    WatchedMachine machine("60 1 8:2 / /run/media/ada/Media rw - ext4 /dev/sda2 rw\n");

    runSteps(machine, {
                          // One post for each of the enclosure's two SATA controllers; its disks are one more
                          // change for all.
                          {"plug",
                           [&] { testbed.plug(enclosures.second, machine.reader()); },
                           bursts(enclosures.second.size(), {Change::makerDisks}),
                           {"TBDeviceAttached", "TBDeviceAttached"}},
                          // A new label of a mounted volume comes only as a change event.
                          {"change of a mounted volume",
                           [&] {
                               testbed.uevent(mountedPartition, "change");
                               machine.readBurst();
                           },
                           {Change::registry, Change::volumeRenamed, Change::makerDisks},
                           {}},
                          {"change of a disk that is not mounted",
                           [&] {
                               testbed.uevent(unmountedDisk, "change");
                               machine.readBurst();
                           },
                           {Change::registry, Change::makerDisks},
                           {}},
                          {"unplug",
                           [&] { testbed.unplug(enclosures.second, machine.reader()); },
                           bursts(enclosures.second.size(), {Change::makerDisks}),
                           {"TBDeviceDeattached", "TBDeviceDeattached"}},
                      });
}

// Disks that come after their controllers, and changes of them, are one makerDisks change a burst when
// they are the maker's and no job of the program holds them; the controllers stay as they were, so the
// hot-plug monitor has nothing to say.
TEST(LiveWatcherTestbedTest, TheMakersLateDisksAndTheirChangesAreOneChangeABurst) {
    const LateDisks late = splitLateDisks();
    UmockdevTestbed testbed;
    testbed.addText(textOf(late.machine));
    DiskJobClaims claims;
    WatchedMachine machine("", &claims);
    const std::string lateVolume = late.bayADisk.back().path;

    // Twenty partitions at once on the blank disk in bay B.
    DeviceRecords partitions;
    for (int number = 1; number <= 20; ++number) {
        const std::string name = "sdb" + std::to_string(number);
        const std::string device =
            number <= 15 ? "8:" + std::to_string(16 + number) : "259:" + std::to_string(number - 16);
        const std::string path = LateDisks::bayB() + "/" + name;
        partitions.push_back({path, "P: " + path + "\nN: " + name +
                                        "\nE: SUBSYSTEM=block\nE: DEVTYPE=partition\nE: DEVNAME=/dev/" +
                                        name + "\nE: ID_FS_TYPE=ext4\nA: size=2048\\n\nA: dev=" + device +
                                        "\\n\nA: partition=" + std::to_string(number) + "\\n\n\n"});
    }
    ASSERT_EQ(bursts(partitions.size()).size(), 2u);

    runSteps(machine, {
                          {"a disk in bay A, with its volume",
                           [&] { testbed.plug(late.bayADisk, machine.reader()); },
                           bursts(late.bayADisk.size(), {Change::makerDisks}),
                           {}},
                          {"a blank disk in bay B",
                           [&] { testbed.plug(late.bayBDisk, machine.reader()); },
                           bursts(1, {Change::makerDisks}),
                           {}},
                          {"twenty partitions at once",
                           [&] { testbed.plug(partitions, machine.reader()); },
                           bursts(partitions.size(), {Change::makerDisks}),
                           {}},
                          {"a new label, erased elsewhere",
                           [&] {
                               testbed.setProperty("/sys" + lateVolume, "ID_FS_LABEL_ENC", "Relabelled");
                               testbed.uevent(lateVolume, "change");
                               machine.readBurst();
                           },
                           {Change::registry, Change::makerDisks},
                           {}},
                          {"the maker's USB disk",
                           [&] { testbed.plug(late.makerUsbDisk, machine.reader()); },
                           bursts(late.makerUsbDisk.size(), {Change::makerDisks}),
                           {}},
                          {"another maker's USB disk",
                           [&] { testbed.plug(late.otherUsbDisk, machine.reader()); },
                           bursts(late.otherUsbDisk.size()),
                           {}},
                          {"a change of the internal disk",
                           [&] {
                               testbed.uevent(LateDisks::internal(), "change");
                               machine.readBurst();
                           },
                           {Change::registry},
                           {}},
                          {"the partitions of a disk an erase holds go",
                           [&] {
                               const DiskJobClaims::Claim erase = claims.claim({"/dev/sdb"});
                               testbed.unplug(partitions, machine.reader());
                               testbed.uevent(LateDisks::bayB(), "change");
                               machine.readBurst();
                           },
                           bursts(partitions.size(), {Change::registry}),
                           {}},
                          {"the disk in bay A leaves",
                           [&] { testbed.unplug(late.bayADisk, machine.reader()); },
                           bursts(late.bayADisk.size(), {Change::makerDisks}),
                           {}},
                      });
}
