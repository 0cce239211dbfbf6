#include "LiveWatcher.h"
#include "Machine.h"

#include "EventRecorder.h"
#include "TempDir.h"
#include "UmockdevTestbed.h"
#include "WaitFor.h"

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
} // namespace

// The testbed's uevents reach the watcher's device monitor (the kernel's kind: no udev daemon runs in a
// testbed), and the registry read again tells the hot-plug monitor what came and went.
TEST(LiveWatcherTestbedTest, PlugChangeAndUnplugOfAnEnclosureReachTheWatcherAndTheHotPlugMonitor) {
    TempDir dir;
    const auto mountInfo = dir / "mountinfo";
    writeFile(mountInfo, "60 1 8:2 / /run/media/ada/Media rw - ext4 /dev/sda2 rw\n");
    const TwoEnclosures enclosures = splitTwoEnclosures();
    const std::string mountedPartition = pathEndingIn(enclosures.first, "/block/sda/sda2");
    const std::string unmountedDisk = pathEndingIn(enclosures.first, "/block/sdb");
    ASSERT_FALSE(mountedPartition.empty() || unmountedDisk.empty());
    // Each burst of uevents is one registry change.
    const std::vector<Change> plugChanges((enclosures.second.size() + UmockdevTestbed::eventsPerBurst - 1) /
                                              UmockdevTestbed::eventsPerBurst,
                                          Change::registry);
    ASSERT_GT(plugChanges.size(), 1u) << "a plug takes more than one burst";
    UmockdevTestbed testbed;
    testbed.addText(textOf(enclosures.first));

    std::unique_ptr<Machine> machine = Machine::live();
    EventCenter center;
    EventRecorder recorder(center, {"TBDeviceAttached", "TBDeviceDeattached"});
    ThunderBoltMonitor monitor(machine->registry(), center);
    monitor.MonitorInit();
    auto started = LiveWatcher::start(mountInfo.string());
    ASSERT_TRUE(started) << started.error();
    LiveWatcher& watcher = *started.value();
    ASSERT_TRUE(watcher.watchesDevices());

    // Takes what the watcher has seen of one burst, as the event loop would, and reads the registry again.
    std::vector<Change> changes;
    const auto readEvents = [&] {
        std::vector<Change> burst;
        ASSERT_TRUE(waitFor([&] {
            burst = watcher.takeChanges();
            return !burst.empty();
        }));
        EXPECT_TRUE(watcher.takeChanges().empty()) << "the whole burst is taken at once";
        changes.insert(changes.end(), burst.begin(), burst.end());
        EXPECT_EQ(machine->reloadRegistry(), std::nullopt);
    };
    struct Step {
        const char* what;
        std::function<void()> act;
        std::vector<Change> changes;
        std::vector<std::string> posted;
    };
    const std::vector<Step> steps = {
        // One post for each of the enclosure's two SATA controllers.
        {"plug",
         [&] { testbed.plug(enclosures.second, readEvents); },
         plugChanges,
         {"TBDeviceAttached", "TBDeviceAttached"}},
        // A new label of a mounted volume comes only as a change event.
        {"change of a mounted volume",
         [&] {
             testbed.uevent(mountedPartition, "change");
             readEvents();
         },
         {Change::registry, Change::volumeRenamed},
         {}},
        {"change of a disk that is not mounted",
         [&] {
             testbed.uevent(unmountedDisk, "change");
             readEvents();
         },
         {Change::registry},
         {}},
        {"unplug",
         [&] { testbed.unplug(enclosures.second, readEvents); },
         plugChanges,
         {"TBDeviceDeattached", "TBDeviceDeattached"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        changes.clear();
        recorder.posted.clear();
        step.act();
        EXPECT_EQ(changes, step.changes);
        EXPECT_EQ(recorder.posted, step.posted);
    }
}
