/*
 * Tests how changes of the mount table and of devices become watcher changes, at three levels:
 * mountChanges compares two tables given as data, a watcher reads a table from an ordinary file
 * the test rewrites, and a watcher follows the real /proc/self/mountinfo while loop devices and
 * mounts come and go. Taking changes also brings the watcher's table up to date, so the helpers
 * call takeChanges before they look at mounts(). The steps that mount or attach devices need root
 * and are skipped without it.
 */
#include "LiveWatcher.h"

#include "ChildProcess.h"
#include "DiagnosticsCapture.h"
#include "PrivateMountNamespace.h"
#include "TempDir.h"
#include "TmpfsMount.h"
#include "WaitFor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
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
    std::vector<Change> seen;
    // One deadline for the whole wait, so a stream of unrelated events cannot prolong it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!contains(seen, wanted)) {
        std::vector<pollfd> fds;
        // Asked for again on every pass, not kept from the first. A mount table signals a change
        // as priority data (POLLPRI), since a proc file counts as readable all the time; the other
        // descriptors are awaited with POLLIN.
        for (const auto& descriptor : watcher.descriptors())
            fds.push_back(
                {descriptor.fd,
                 static_cast<short>(descriptor.event == MachineWatcher::Descriptor::Event::priority ? POLLPRI
                                                                                                    : POLLIN),
                 0});
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // A negative timeout would make poll wait without end, so a spent deadline has to be
        // caught before the call. On timeout or error the changes so far are returned and the
        // caller finds the wanted one missing.
        if (left.count() <= 0 || poll(fds.data(), fds.size(), static_cast<int>(left.count())) <= 0)
            break;
        for (Change change : watcher.takeChanges())
            seen.push_back(change);
    }
    return seen;
}

// Looks for an exact match of the mount point, so a path with blanks is found only if the watcher
// decoded its escapes. The returned copy stays valid after the table is read again.
std::optional<Entry> mountAt(const LiveWatcher& watcher, const fs::path& folder) {
    for (const Entry& entry : watcher.mounts()) {
        if (entry.mountPoint == folder.string())
            return entry;
    }
    return std::nullopt;
}

// The volume changes the watcher has seen: the machine's device events (loop devices come and go here
// all the time) are left out.
std::vector<Change> takeVolumeChanges(LiveWatcher& watcher) {
    // The device events dropped here are gone for the caller: a test that waits for
    // Change::registry has to use awaitChange instead.
    std::vector<Change> changes = watcher.takeChanges();
    std::erase_if(changes,
                  [](Change change) { return change == Change::registry || change == Change::makerDisks; });
    return changes;
}

// Takes the watcher's changes, as the event loop would, until its table shows a mount at the folder (or
// none); the volume changes seen on the way.
std::vector<Change> awaitMount(LiveWatcher& watcher, const fs::path& folder, bool mounted) {
    std::vector<Change> seen;
    // The predicate has a side effect on purpose: each call takes the pending changes, which
    // refreshes the table, before it asks for the mount. Changes from all calls are collected, so
    // the caller's comparison also catches an unwanted one.
    EXPECT_TRUE(waitFor([&] {
        for (Change change : takeVolumeChanges(watcher))
            seen.push_back(change);
        return mountAt(watcher, folder).has_value() == mounted;
    })) << folder
        << (mounted ? " is not mounted" : " is still mounted");
    return seen;
}

void rewrite(const fs::path& file, const std::string& content) {
    // In place, as the kernel's table changes: the watcher keeps its descriptor open.
    std::ofstream out(file, std::ios::trunc);
    out << content;
}
} // namespace

// Each table is the state after the step before: "/" and a photo disk, then what the step changed.
TEST(LiveWatcherTest, OnlyDiskMountsAreVolumeChangesOnePerDevice) {
    // An entry holds mount ID, device number, mount point, type and source; a sixth value, used by
    // one row below, is the folder of the file system that is mounted.
    const Entry root{21, "8:1", "/", "ext4", "/dev/sda1"};
    const Entry photos{40, "8:17", "/media/ada/Photos", "exfat", "/dev/sdb1"};
    const Entry photosBind{45, "8:17", "/srv/share/ada/photos", "exfat", "/dev/sdb1"};
    const std::vector<Entry> start = {root, photos};
    // Neither device number nor source settles alone what counts as a disk: btrfs with the
    // anonymous number 0:70 counts through its source /dev/sdd1, while fuse.box with source
    // /dev/fuse does not, nor does a squashfs image on a loop device. A disk mounted several times
    // has one place that is shown: mounting 8:17 also at /pics moves it there from
    // /media/ada/Photos, hence volumeRenamed, but mounting only its folder /Holiday there changes
    // nothing.
    const struct {
        const char* what;
        std::vector<Entry> before;
        std::vector<Entry> after;
        std::vector<Change> changes;
    } cases[] = {
        {"tmpfs", start, {root, photos, {41, "0:52", "/media/ada/Scratch", "tmpfs", "tmpfs"}}, {}},
        {"overlay", start, {root, photos, {41, "0:53", "/var/lib/box/merged", "overlay", "overlay"}}, {}},
        {"proc", start, {root, photos, {41, "0:24", "/proc", "proc", "proc"}}, {}},
        {"FUSE without a device",
         start,
         {root, photos, {41, "0:60", "/home/ada/remote", "fuse.sshfs", "ada@host:"}},
         {}},
        {"FUSE of a device named as its source",
         start,
         {root, photos, {41, "0:61", "/home/ada/box", "fuse.box", "/dev/fuse"}},
         {}},
        {"fuseblk",
         start,
         {root, photos, {41, "8:33", "/media/ada/Windows", "fuseblk", "/dev/sdc1"}},
         {Change::volumeMounted}},
        {"squashfs package image on a loop device",
         start,
         {root, photos, {41, "7:3", "/snap/core/42", "squashfs", "/dev/loop3"}},
         {}},
        {"btrfs: an anonymous number, its disk as source",
         start,
         {root, photos, {41, "0:70", "/media/ada/Pool", "btrfs", "/dev/sdd1"}},
         {Change::volumeMounted}},
        {"bind mount of a mounted disk", start, {root, photos, photosBind}, {}},
        {"bind mount of a folder of a disk, nearer the root",
         start,
         {root, photos, {46, "8:17", "/pics", "exfat", "/dev/sdb1", "/Holiday"}},
         {}},
        {"the whole disk again nearer the root: the free-space tool shows that one",
         start,
         {root, photos, {46, "8:17", "/pics", "exfat", "/dev/sdb1"}},
         {Change::volumeRenamed}},
        {"unmount of the bind mount", {root, photos, photosBind}, start, {}},
        {"unmount of the first mount while the bind stays",
         {root, photos, photosBind},
         {root, photosBind},
         {Change::volumeRenamed}},
        {"last unmount", {root, photosBind}, {root}, {Change::volumeUnmounted}},
        {"move (mount --move)",
         start,
         {root, {40, "8:17", "/media/ada/Holiday Photos", "exfat", "/dev/sdb1"}},
         {Change::volumeRenamed}},
        {"the kernel gives the ID to another disk",
         start,
         {root, {40, "8:49", "/media/ada/Backup", "ext4", "/dev/sdd1"}},
         {Change::volumeUnmounted, Change::volumeMounted}},
        {"a disk unmounted and mounted again at its place",
         start,
         {root, {47, "8:17", "/media/ada/Photos", "exfat", "/dev/sdb1"}},
         {}},
        {"nothing", start, start, {}},
    };
    for (const auto& step : cases) {
        SCOPED_TRACE(step.what);
        // The order counts in this comparison: when mount ID 40 passes from 8:17 to 8:49, the
        // unmount has to be reported before the mount. Going by the ID alone, that step would look
        // like a move.
        EXPECT_EQ(LiveWatcher::mountChanges(step.before, step.after), step.changes);
    }
}

TEST(LiveWatcherTest, TheTableIsReadAgainAndAMalformedLineIsReportedOnce) {
    TempDir dir;
    const fs::path table = dir / "mountinfo";
    // One line is mount ID, parent ID, device number, root within the file system, mount point,
    // options, a dash, then type, source and super options.
    rewrite(table, "21 1 8:1 / / rw - ext4 /dev/sda1 rw\n");
    DiagnosticsCapture diagnostics;
    auto watcher = LiveWatcher::start(table.string());
    ASSERT_TRUE(watcher) << watcher.error();
    // The table found at the start is the baseline, so "/" is not announced as newly mounted.
    EXPECT_TRUE(takeVolumeChanges(*watcher.value()).empty());

    // The kernel writes a blank in a mount point as the octal escape \040, so this path has to
    // come back as "My Disk". The broken last line must not keep the good ones from being read.
    rewrite(table, "21 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                   "40 21 8:17 / /media/ada/My\\040Disk rw - exfat /dev/sdb1 rw\n"
                   "garbled line\n");
    const auto changes = watcher.value()->takeChanges();
    EXPECT_TRUE(contains(changes, Change::volumeMounted));
    EXPECT_FALSE(contains(changes, Change::volumeUnmounted));
    EXPECT_TRUE(mountAt(*watcher.value(), "/media/ada/My Disk"));
    const auto reported = [&] {
        const auto lines = diagnostics.lines();
        return std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.find("garbled line") != std::string::npos;
        });
    };
    EXPECT_EQ(reported(), 1);
    EXPECT_TRUE(takeVolumeChanges(*watcher.value()).empty());
    EXPECT_EQ(reported(), 1) << "a line the table keeps is not reported again";

    // A table that cannot be opened fails the start instead of passing for a machine without
    // mounts.
    EXPECT_FALSE(LiveWatcher::start((dir / "missing").string()));
}

TEST(LiveWatcherTest, WithoutAUdevDaemonTheKernelsEventsAreTakenAndThatIsSaidOnce) {
    DiagnosticsCapture diagnostics;
    auto watcher = LiveWatcher::start("/proc/self/mountinfo");
    ASSERT_TRUE(watcher) << watcher.error();
    const auto descriptors = watcher.value()->descriptors();
    ASSERT_FALSE(descriptors.empty());
    EXPECT_EQ(descriptors[0].event, MachineWatcher::Descriptor::Event::priority);
    const auto lines = diagnostics.lines();
    const auto said = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("No udev daemon runs here") != std::string::npos;
    });
    // The daemon's control socket exists while udev runs, so its absence decides whether the
    // notice is expected once or not at all.
    EXPECT_EQ(said, access("/run/udev/control", F_OK) == 0 ? 0 : 1);
    if (!watcher.value()->watchesDevices())
        GTEST_SKIP() << "this machine gives no device events: " << (lines.empty() ? "" : lines.back());
    EXPECT_EQ(descriptors.size(), 3u) << "the mount table, the device events and the end of a disk's burst";

    if (geteuid() != 0)
        GTEST_SKIP() << "making a loop device for a device event needs root";
    TempDir dir;
    const fs::path image = dir / "disk.img";
    std::ofstream(image).close();
    fs::resize_file(image, 4 << 20);
    const auto attached = runChildProcess("/sbin/losetup", {"--find", "--show", image.string()});
    ASSERT_EQ(attached.exitStatus, 0) << attached.errorOutput;
    const std::string device = attached.output.substr(0, attached.output.find('\n'));
    const auto changes = awaitChange(*watcher.value(), Change::registry);
    // Detach only the loop device made above, after checking it still reads from our image.
    const fs::path backing = fs::path("/sys/block") / fs::path(device).filename() / "loop/backing_file";
    std::ifstream backingFile(backing);
    std::string backingPath;
    std::getline(backingFile, backingPath);
    ASSERT_EQ(backingPath, image.string());
    // Detached before the result is judged, so a missing event does not leave the device behind.
    runChildProcess("/sbin/losetup", {"--detach", device});
    EXPECT_TRUE(contains(changes, Change::registry)) << "no device event for " << device;
}

TEST(LiveWatcherTest, RealDiskMountsMovesAndUnmountsBecomeVolumeChangesAndATmpfsNone) {
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting file systems needs root";
    // Comes before the watcher: an open mountinfo keeps showing the mount namespace it was opened
    // in.
    PrivateMountNamespace mountNamespace;
    if (mountNamespace.unusable())
        GTEST_SKIP() << *mountNamespace.unusable();
    TempDir dir;
    auto started = LiveWatcher::start("/proc/self/mountinfo");
    ASSERT_TRUE(started) << started.error();
    LiveWatcher& watcher = *started.value();

    // A tmpfs is read (its mount point with its blanks) but is no volume.
    TmpfsMount scratch(dir / "My  Scratch", "size=1m", "ulvane-watch-test");
    ASSERT_TRUE(scratch.mounted());
    EXPECT_EQ(awaitMount(watcher, dir / "My  Scratch", true), std::vector<Change>{});
    EXPECT_EQ(mountAt(watcher, dir / "My  Scratch").value_or(Entry{}).source, "ulvane-watch-test");
    scratch.detach();
    EXPECT_EQ(awaitMount(watcher, dir / "My  Scratch", false), std::vector<Change>{});

    // A real file system on a loop device the mount makes from our own image.
    const fs::path image = dir / "volume.img";
    std::ofstream(image).close();
    fs::resize_file(image, 8 << 20);
    const auto made = runChildProcess("/sbin/mkfs.ext4", {"-q", "-F", "-L", "Loop Volume", image.string()});
    if (made.exitStatus != 0)
        GTEST_SKIP() << "no ext4 file system could be made: " << made.errorOutput;
    const fs::path folder = dir / "Loop  Volume";
    fs::create_directory(folder);
    const auto mount = runChildProcess("/bin/mount", {"-o", "loop", image.string(), folder.string()});
    ASSERT_EQ(mount.exitStatus, 0) << mount.errorOutput;
    EXPECT_EQ(awaitMount(watcher, folder, true), std::vector<Change>{Change::volumeMounted});
    // Kept from before the move, to compare the mount ID afterwards.
    const auto loop = mountAt(watcher, folder);
    ASSERT_TRUE(loop) << "the mount point keeps its blanks";
    ASSERT_EQ(loop->source.rfind("/dev/loop", 0), 0u) << loop->source;
    // Unmount only the mounts made here: the loop device behind them reads from our image.
    std::ifstream backingFile(fs::path("/sys/block") / fs::path(loop->source).filename() /
                              "loop/backing_file");
    std::string backingPath;
    std::getline(backingFile, backingPath);
    ASSERT_EQ(backingPath, image.string());

    const fs::path moved = dir / "Moved";
    fs::create_directory(moved);
    // A move keeps the mount ID and the device and changes only the place, so one rename is
    // expected rather than an unmount and a mount.
    ASSERT_EQ(::mount(folder.c_str(), moved.c_str(), nullptr, MS_MOVE, nullptr), 0) << std::strerror(errno);
    EXPECT_EQ(awaitMount(watcher, folder, false), std::vector<Change>{Change::volumeRenamed});
    EXPECT_EQ(mountAt(watcher, moved).value_or(Entry{}).mountId, loop->mountId);

    // A second mount point of a mounted disk, farther from the root, is not the one shown.
    const fs::path bound = dir / "Bound Elsewhere";
    fs::create_directory(bound);
    ASSERT_EQ(::mount(moved.c_str(), bound.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
    EXPECT_EQ(awaitMount(watcher, bound, true), std::vector<Change>{});
    ASSERT_EQ(umount2(bound.c_str(), 0), 0);
    EXPECT_EQ(awaitMount(watcher, bound, false), std::vector<Change>{});

    // The bind mount is gone by now, so this is the device's last mount. With the bind still there
    // the same unmount would be a rename, as in the table of cases above.
    ASSERT_EQ(umount2(moved.c_str(), 0), 0);
    EXPECT_EQ(awaitMount(watcher, moved, false), std::vector<Change>{Change::volumeUnmounted});
}
