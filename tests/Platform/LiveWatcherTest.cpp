/*
 * Drives a LiveWatcher from three sides: two mount lists compared directly, a table file the test
 * rewrites, and the kernel's own table with real mounts and loop devices. The watcher takes its
 * baseline at start; after that takeChanges reports what differs, and mounts() shows the table as
 * last read, so a test takes the changes before it looks up a mount. Tests on the real system wait
 * through awaitChange, and the parts that need root are skipped without it.
 */
#include "LiveWatcher.h"

#include "ChildProcess.h"
#include "DiagnosticsCapture.h"
#include "TempDir.h"
#include "TmpfsMount.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>

#include <poll.h>
#include <sys/mount.h>
#include <unistd.h>

using Change = MachineWatcher::Change;
using Entry = MountInfo::Entry;
namespace fs = std::filesystem;

namespace {
bool contains(const std::vector<Change>& changes, Change change) {
    return std::find(changes.begin(), changes.end(), change) != changes.end();
}

// Waits on the watcher's descriptors, as the event loop does, until the changes include the one wanted.
std::vector<Change> awaitChange(LiveWatcher& watcher, Change wanted) {
    // Collects all changes taken on the way, not just the wanted one. On a timeout the list comes
    // back without it, so callers still have to check the result with contains().
    std::vector<Change> seen;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!contains(seen, wanted)) {
        // The descriptors are asked for again in each round, and each is polled for the event it
        // names: the kernel signals a changed mount table as priority data, not as readable input.
        std::vector<pollfd> fds;
        for (const auto& descriptor : watcher.descriptors())
            fds.push_back(
                {descriptor.fd,
                 static_cast<short>(descriptor.event == MachineWatcher::Descriptor::Event::priority ? POLLPRI
                                                                                                    : POLLIN),
                 0});
        // The time left is worked out anew from one deadline, so a stream of unrelated changes
        // cannot stretch the wait beyond about ten seconds.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The count is checked before poll sees it, because a negative timeout would make poll
        // wait without end. A poll result of 0 is a timeout and -1 an error; both end the wait.
        if (left.count() <= 0 || poll(fds.data(), fds.size(), static_cast<int>(left.count())) <= 0)
            break;
        for (Change change : watcher.takeChanges())
            seen.push_back(change);
    }
    return seen;
}

std::optional<Entry> mountAt(const LiveWatcher& watcher, const fs::path& folder) {
    for (const Entry& entry : watcher.mounts()) {
        if (entry.mountPoint == folder.string())
            return entry;
    }
    return std::nullopt;
}

void rewrite(const fs::path& file, const std::string& content) {
    // In place, as the kernel's table changes: the watcher keeps its descriptor open.
    std::ofstream out(file, std::ios::trunc);
    // The stream is flushed and closed when it goes out of scope, so the file is complete before
    // the caller asks the watcher for changes.
    out << content;
}
} // namespace

TEST(LiveWatcherTest, MountChangesAreToldApartByMountId) {
    const std::vector<Entry> before = {
        {21, "8:1", "/", "ext4", "/dev/sda1"},
        {40, "8:17", "/media/ada/Photos", "exfat", "/dev/sdb1"},
        {41, "0:52", "/media/ada/Scratch", "tmpfs", "tmpfs"},
        {42, "8:33", "/media/ada/Old", "ext4", "/dev/sdc1"},
        {43, "8:49", "/media/ada/Same", "ext4", "/dev/sdd1"},
    };
    // Results follow the old list's order, then come the new mounts. Id 21 is unchanged and gives
    // nothing; 40 keeps its device but has another mount point, a rename; 41 has another device
    // number and 43 another source, so each counts as an unmount and a mount although id and
    // folder are the same; 42 is gone and 44 is new. That makes seven changes.
    const std::vector<Entry> after = {
        {21, "8:1", "/", "ext4", "/dev/sda1"},
        {40, "8:17", "/media/ada/Holiday Photos", "exfat", "/dev/sdb1"},
        {41, "0:53", "/media/ada/Scratch", "tmpfs", "tmpfs"},
        {43, "8:49", "/media/ada/Same", "ext4", "/dev/sde1"},
        {44, "8:65", "/media/ada/New", "ext4", "/dev/sde1"},
    };
    EXPECT_EQ(LiveWatcher::mountChanges(before, after),
              (std::vector<Change>{Change::volumeRenamed, Change::volumeUnmounted, Change::volumeMounted,
                                   Change::volumeUnmounted, Change::volumeUnmounted, Change::volumeMounted,
                                   Change::volumeMounted}));
    EXPECT_TRUE(LiveWatcher::mountChanges(before, before).empty());
    // From an empty list each of the five mounts is one change.
    EXPECT_EQ(LiveWatcher::mountChanges({}, before).size(), before.size());
}

TEST(LiveWatcherTest, TheTableIsReadAgainAndAMalformedLineIsReportedOnce) {
    TempDir dir;
    const fs::path table = dir / "mountinfo";
    rewrite(table, "21 1 8:1 / / rw - ext4 /dev/sda1 rw\n");
    DiagnosticsCapture diagnostics;
    auto watcher = LiveWatcher::start(table.string());
    ASSERT_TRUE(watcher) << watcher.error();
    // What the table held at start is the baseline and is not reported as newly mounted.
    EXPECT_TRUE(watcher.value()->takeChanges().empty());

    // The kernel writes a blank in a mount point as the octal escape \040, since blanks separate
    // the fields; the lookup below uses the decoded name. The malformed third line must not cost
    // the valid lines before it, so the old mount stays and the new one appears.
    rewrite(table, "21 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                   "40 21 8:17 / /media/ada/My\\040Disk rw - exfat /dev/sdb1 rw\n"
                   "garbled line\n");
    const auto changes = watcher.value()->takeChanges();
    EXPECT_TRUE(contains(changes, Change::volumeMounted));
    EXPECT_FALSE(contains(changes, Change::volumeUnmounted));
    EXPECT_TRUE(mountAt(*watcher.value(), "/media/ada/My Disk"));
    // Counts afresh on each call, so the same lambda serves before and after the second reading.
    const auto reported = [&] {
        const auto lines = diagnostics.lines();
        return std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.find("garbled line") != std::string::npos;
        });
    };
    EXPECT_EQ(reported(), 1);
    EXPECT_TRUE(watcher.value()->takeChanges().empty());
    EXPECT_EQ(reported(), 1) << "a line the table keeps is not reported again";

    // A table that cannot be opened makes start fail; it does not give a watcher without mounts.
    EXPECT_FALSE(LiveWatcher::start((dir / "missing").string()));
}

TEST(LiveWatcherTest, WithoutAUdevDaemonTheKernelsEventsAreTakenAndThatIsSaidOnce) {
    DiagnosticsCapture diagnostics;
    auto watcher = LiveWatcher::start("/proc/self/mountinfo");
    ASSERT_TRUE(watcher) << watcher.error();
    const auto descriptors = watcher.value()->descriptors();
    ASSERT_FALSE(descriptors.empty());
    // The mount table comes first among the descriptors and is waited on as priority data. The
    // device events, where the machine gives them, are the second descriptor.
    EXPECT_EQ(descriptors[0].event, MachineWatcher::Descriptor::Event::priority);
    const auto lines = diagnostics.lines();
    const auto said = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("No udev daemon runs here") != std::string::npos;
    });
    // The message is expected exactly when udev's control socket is absent, so the test holds on
    // machines with and without the daemon.
    EXPECT_EQ(said, access("/run/udev/control", F_OK) == 0 ? 0 : 1);
    if (!watcher.value()->watchesDevices())
        GTEST_SKIP() << "this machine gives no device events: " << (lines.empty() ? "" : lines.back());
    EXPECT_EQ(descriptors.size(), 2u);

    if (geteuid() != 0)
        GTEST_SKIP() << "making a loop device for a device event needs root";
    TempDir dir;
    const fs::path image = dir / "disk.img";
    std::ofstream(image).close();
    // Sets the length without writing data: 4 << 20 is 4194304 bytes, enough for a loop device to
    // have a size.
    fs::resize_file(image, 4 << 20);
    const auto attached = runChildProcess("/sbin/losetup", {"--find", "--show", image.string()});
    ASSERT_EQ(attached.exitStatus, 0) << attached.errorOutput;
    // With --show, losetup prints the device it chose followed by a line end, which must not
    // become part of the path.
    const std::string device = attached.output.substr(0, attached.output.find('\n'));
    // The result is kept and checked only after the detach below, so a missing event does not
    // leave the loop device attached.
    const auto changes = awaitChange(*watcher.value(), Change::registry);
    // Detach only the loop device made above, after checking it still reads from our image.
    const fs::path backing = fs::path("/sys/block") / fs::path(device).filename() / "loop/backing_file";
    std::ifstream backingFile(backing);
    std::string backingPath;
    std::getline(backingFile, backingPath);
    ASSERT_EQ(backingPath, image.string());
    runChildProcess("/sbin/losetup", {"--detach", device});
    EXPECT_TRUE(contains(changes, Change::registry)) << "no device event for " << device;
}

TEST(LiveWatcherTest, RealMountsMovesAndUnmountsBecomeVolumeChanges) {
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting file systems needs root";
    TempDir dir;
    auto started = LiveWatcher::start("/proc/self/mountinfo");
    ASSERT_TRUE(started) << started.error();
    LiveWatcher& watcher = *started.value();

    // A tmpfs takes any text as its source, so this one can be recognised in the table. The two
    // blanks in the folder name would show if the parser merged or split on blanks.
    TmpfsMount disk(dir / "My  Disk", "size=1m", "ulvane-watch-test");
    ASSERT_TRUE(disk.mounted());
    EXPECT_TRUE(contains(awaitChange(watcher, Change::volumeMounted), Change::volumeMounted));
    const auto mounted = mountAt(watcher, dir / "My  Disk");
    ASSERT_TRUE(mounted) << "the mount point keeps its blanks";
    EXPECT_EQ(mounted->source, "ulvane-watch-test");

    // A mount can only be moved onto a folder that exists.
    fs::create_directory(dir / "Moved Disk");
    ASSERT_TRUE(disk.moveTo(dir / "Moved Disk"));
    EXPECT_TRUE(contains(awaitChange(watcher, Change::volumeRenamed), Change::volumeRenamed));
    const auto moved = mountAt(watcher, dir / "Moved Disk");
    ASSERT_TRUE(moved);
    // Moving a mount keeps its id, and that is what lets the watcher report a rename instead of an
    // unmount and a mount.
    EXPECT_EQ(moved->mountId, mounted->mountId);
    EXPECT_FALSE(mountAt(watcher, dir / "My  Disk"));

    disk.detach();
    EXPECT_TRUE(contains(awaitChange(watcher, Change::volumeUnmounted), Change::volumeUnmounted));
    EXPECT_FALSE(mountAt(watcher, dir / "Moved Disk"));

    // A real file system on a loop device the mount makes from our own image.
    const fs::path image = dir / "volume.img";
    std::ofstream(image).close();
    fs::resize_file(image, 8 << 20);
    // The -F is needed because mkfs would otherwise object to a plain file that is not a block
    // device.
    const auto made = runChildProcess("/sbin/mkfs.ext4", {"-q", "-F", "-L", "Loop Volume", image.string()});
    if (made.exitStatus != 0)
        GTEST_SKIP() << "no ext4 file system could be made: " << made.errorOutput;
    const fs::path folder = dir / "Loop Volume";
    fs::create_directory(folder);
    // With -o loop, mount picks a free loop device itself, so its name is not known here and is
    // read back from the watcher's entry.
    const auto mount = runChildProcess("/bin/mount", {"-o", "loop", image.string(), folder.string()});
    ASSERT_EQ(mount.exitStatus, 0) << mount.errorOutput;
    EXPECT_TRUE(contains(awaitChange(watcher, Change::volumeMounted), Change::volumeMounted));
    const auto loop = mountAt(watcher, folder);
    ASSERT_TRUE(loop);
    // A result of 0 from rfind with start 0 means the source begins with "/dev/loop"; the number
    // after it varies.
    EXPECT_EQ(loop->source.rfind("/dev/loop", 0), 0u) << loop->source;
    // Unmount only the mount made above: the loop device behind it reads from our image.
    std::ifstream backingFile(fs::path("/sys/block") / fs::path(loop->source).filename() /
                              "loop/backing_file");
    std::string backingPath;
    std::getline(backingFile, backingPath);
    ASSERT_EQ(backingPath, image.string());
    // Without flags this is an ordinary unmount that fails while the file system is busy, instead
    // of a lazy one that would hide it.
    ASSERT_EQ(umount2(folder.c_str(), 0), 0);
    EXPECT_TRUE(contains(awaitChange(watcher, Change::volumeUnmounted), Change::volumeUnmounted));
}
