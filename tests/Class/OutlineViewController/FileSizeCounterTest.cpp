/*
 * Runs FileSizeCounter over real files in a temporary folder and checks its totals of files and
 * bytes. A count works on a thread of its own and reports through an EventCenter; the fixture's
 * observers turn these events into atomic counters. A test therefore starts a count, waits for the
 * end event and only then reads the totals. Beyond plain counting, the cases cover excluded names,
 * special files, very deep chains, folders without permissions and a count that is replaced while
 * it runs.
 */
#include "OutlineViewController/FileSizeCounter.h"

#include "EventCenter/EventCenter.h"
#include "ExtensionHidden.h"
#include "System/MachineSettings.h"
#include "TempDir.h"
#include "WaitFor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
namespace fs = std::filesystem;

class FileSizeCounterTest : public ::testing::Test {
protected:
    FileSizeCounterTest() {
        center.addObserver([this](const Notification&) { ++sizeChanges; }, "FileSizeChange");
        center.addObserver([this](const Notification&) { ++countEnds; },
                           "UpdateDiskInFoColorFormFileListView");
    }

    static MachineSettings machine(const TempDir& temp) {
        MachineSettings settings;
        settings.usersRoot = (temp / "Users").string();
        settings.loginName = "tester";
        return settings;
    }

    void countToEnd(FileSizeCounter& counter, std::vector<std::string> paths) {
        // Read before the start, because a quick count could end before a later read and the wait
        // would then miss it. Comparing with the earlier value also keeps a second count in the
        // same test from ending its wait on the first count's event.
        const int endsBefore = countEnds;
        counter.startCountThread(std::move(paths));
        ASSERT_TRUE(waitFor([&] { return countEnds > endsBefore; }));
    }

    // Members are built in this order, and settings takes its paths from temp, so temp has to stay
    // first.
    TempDir temp;
    MachineSettings settings = machine(temp);
    EventCenter center;
    std::atomic<int> sizeChanges{0};
    std::atomic<int> countEnds{0};
};

TEST_F(FileSizeCounterTest, CountsFilesBelowChosenPathsWithTheExclusions) {
    const fs::path home = fs::path(settings.homeFolder());
    // The sizes make a wrong total easy to trace: the wanted files add 100, 200 and 300, an
    // excluded file would add 1000, and a followed link would add 5000.
    writeFile(home / "a.txt", std::string(100, 'a'));
    writeFile(home / "dir" / "b.bin", std::string(200, 'b'));
    writeFile(home / "dir" / "deeper" / "c.bin", std::string(300, 'c'));
    writeFile(home / "dir" / ".dotfile", std::string(1000, 'd'));
    writeFile(home / "Library" / "prefs", std::string(1000, 'l'));
    writeFile(home / "Public" / "shared", std::string(1000, 'p'));
    writeFile(home / "dir" / "Network Trash Folder" / "t", std::string(1000, 't'));
    writeFile(temp / "outside" / "big", std::string(5000, 'o'));
    fs::create_symlink(temp / "outside", home / "dir" / "folder-link");
    fs::create_symlink(temp / "outside" / "big", home / "dir" / "file-link");
    // Special files count as files of their size and are never opened (a FIFO would block an open).
    ASSERT_EQ(mkfifo((home / "dir" / "pipe").c_str(), 0600), 0);
    FileSizeCounter counter(center, settings);

    countToEnd(counter, {home.string()});
    // The four are a.txt, b.bin, c.bin and the pipe, which adds a file but no bytes: 100 + 200 +
    // 300 + 0 = 600.
    EXPECT_EQ(counter.totalFiles(), 4);
    EXPECT_EQ(counter.totalSize(), 600u);

    // A chosen file counts by itself; a missing path (or the empty root path) counts as one empty file.
    countToEnd(counter, {(home / "a.txt").string(), "", (home / "gone").string()});
    // Totals start anew with each count: three paths give 1 + 1 + 1 files, not added to the
    // earlier 4.
    EXPECT_EQ(counter.totalFiles(), 3);
    EXPECT_EQ(counter.totalSize(), 100u);
}

TEST_F(FileSizeCounterTest, HiddenExtensionsAreNeverCountedEvenUnderBand) {
    const fs::path song = temp / "root" / "Song.band";
    writeFile(song / "Media" / "take.aif", std::string(400, 'x'));
    writeFile(song / "Media" / "visible.aif", std::string(50, 'x'));
    writeFile(temp / "root" / "hidden.txt", std::string(70, 'x'));
    if (!markExtensionHidden(song / "Media" / "take.aif") ||
        !markExtensionHidden(temp / "root" / "hidden.txt"))
        GTEST_SKIP() << "the temp folder's file system takes no user extended attributes";
    FileSizeCounter counter(center, settings);

    // hidden.txt is reached twice, through its folder and as a chosen path, and is left out both
    // times. Only visible.aif remains, with 50 bytes. The tree listing differs here: it keeps
    // hidden extensions below a ".band" path.
    countToEnd(counter, {(temp / "root").string(), (temp / "root" / "hidden.txt").string()});
    EXPECT_EQ(counter.totalFiles(), 1);
    EXPECT_EQ(counter.totalSize(), 50u);
}

TEST_F(FileSizeCounterTest, DeviceNodesAreCountedWithoutBeingOpened) {
    writeFile(temp / "root" / "plain", std::string(10, 'x'));
    if (mknod((temp / "root" / "null").c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0)
        GTEST_SKIP() << "creating a device node needs root";
    FileSizeCounter counter(center, settings);
    countToEnd(counter, {(temp / "root").string()});
    // The device node counts as a file of size 0, so the 10 bytes are those of "plain" alone.
    EXPECT_EQ(counter.totalFiles(), 2);
    EXPECT_EQ(counter.totalSize(), 10u);
}

// A chain of folders far deeper than the system's path length limit, made and removed by relative calls.
class DeepChain {
public:
    DeepChain(const fs::path& top, int depth) : top_(top) {
        int fd = open(top.c_str(), O_RDONLY | O_DIRECTORY);
        for (int i = 0; i < depth; ++i) {
            mkdirat(fd, "level", 0700);
            // The child is opened through its parent's descriptor, so the parent can be closed
            // only afterwards. At most two descriptors are open at a time, however deep the chain
            // gets.
            const int next = openat(fd, "level", O_RDONLY | O_DIRECTORY);
            close(fd);
            fd = next;
        }
        const int file = openat(fd, "bottom.txt", O_WRONLY | O_CREAT, 0600);
        EXPECT_EQ(write(file, "12345", 5), 5);
        close(file);
        close(fd);
    }
    // Lifts each level to the top before removing its parent, so that no path ever gets long.
    ~DeepChain() {
        const int fd = open(top_.c_str(), O_RDONLY | O_DIRECTORY);
        std::string current = "level";
        for (int i = 0;; ++i) {
            const std::string lifted = "lifted" + std::to_string(i % 2);
            // With "level" as the current folder, level/level becomes lifted0 and the emptied
            // "level" is removed; next lifted0/level becomes lifted1, and so on. Two names must
            // alternate because the current folder still holds the previous one. The rename fails
            // when no deeper level is left, and then the file at the bottom and its folder are
            // removed.
            if (renameat(fd, (current + "/level").c_str(), fd, lifted.c_str()) != 0) {
                unlinkat(fd, (current + "/bottom.txt").c_str(), 0);
                unlinkat(fd, current.c_str(), AT_REMOVEDIR);
                break;
            }
            unlinkat(fd, current.c_str(), AT_REMOVEDIR);
            current = lifted;
        }
        close(fd);
    }

private:
    fs::path top_;
};

TEST_F(FileSizeCounterTest, SurvivesAChainDeeperThanThePathLimit) {
    fs::create_directories(temp / "root");
    // Each level adds the 6 characters of "/level", so the bottom lies about 9000 characters down,
    // beyond Linux's limit of 4096. The chain is a local object and so is taken apart before the
    // fixture's temp folder goes.
    DeepChain chain(temp / "root", 1500);
    writeFile(temp / "root" / "top.txt", "abc");
    FileSizeCounter counter(center, settings);
    countToEnd(counter, {(temp / "root").string()});
    EXPECT_EQ(counter.totalFiles(), 2);
    EXPECT_EQ(counter.totalSize(), 8u);
}

TEST_F(FileSizeCounterTest, SurvivesFoldersItCannotReadOrSearch) {
    writeFile(temp / "root" / "plain", "12345");
    writeFile(temp / "root" / "locked" / "secret", std::string(50, 's'));
    writeFile(temp / "root" / "listable" / "one", std::string(60, 'o'));
    writeFile(temp / "root" / "listable" / "two", std::string(70, 't'));
    // The child may run as another user, who must still be able to pass through these two folders
    // to reach the ones under test.
    fs::permissions(temp.path(), fs::perms::all);
    fs::permissions(temp / "root", fs::perms::all);
    fs::permissions(temp / "root" / "locked", fs::perms::none);
    // Read without search permission lets the names "one" and "two" be listed, but their sizes
    // cannot be looked up.
    fs::permissions(temp / "root" / "listable",
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

    // Permissions do not hold for root, so the count runs in a child process as an ordinary user.
    int results[2];
    ASSERT_EQ(pipe(results), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group has to change first: once the process has given up root's user id, it may no
        // longer change its group.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(2);
        long long totals[2] = {-1, -1};
        {
            // The counter joins its thread when it goes, before the child exits.
            EventCenter childCenter;
            std::atomic<bool> ended{false};
            childCenter.addObserver([&](const Notification&) { ended = true; },
                                    "UpdateDiskInFoColorFormFileListView");
            FileSizeCounter counter(childCenter, settings);
            counter.startCountThread({(temp / "root").string()});
            if (!waitFor([&] { return ended.load(); }))
                _exit(3);
            totals[0] = counter.totalFiles();
            totals[1] = static_cast<long long>(counter.totalSize());
        }
        // _exit skips the fixture's destructors and the exit handlers, so the child does not tear
        // down what the parent still uses. The codes 2, 3 and 4 tell the parent whether changing
        // user, waiting or writing failed.
        _exit(write(results[1], totals, sizeof totals) == sizeof totals ? 0 : 4);
    }
    // The parent's own copy of the write end must be closed before the read. If the child ended
    // without writing, the read would otherwise wait for ever instead of seeing the end of the
    // pipe.
    close(results[1]);
    long long totals[2] = {-1, -1};
    const auto got = read(results[0], totals, sizeof totals);
    close(results[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    ASSERT_EQ(got, static_cast<long>(sizeof totals));
    // The locked folder adds nothing; entries of the folder that is listable only count as empty files.
    EXPECT_EQ(totals[0], 3);
    EXPECT_EQ(totals[1], 5);
}

TEST_F(FileSizeCounterTest, ASupersededCountPostsNoEndEventsAndAddsNothingToItsSuccessor) {
    // Up to 600 files and 1200 bytes cannot be mistaken for the second folder's 1 file and 7
    // bytes.
    for (int i = 0; i < 600; ++i)
        writeFile(temp / "first" / ("f" + std::to_string(i)), "xx");
    writeFile(temp / "second" / "only.txt", std::string(7, 'x'));

    // The first progress report of the first count blocks its thread until it is released.
    std::mutex mutex;
    std::condition_variable released;
    bool blocked = false;
    bool release = false;
    center.addObserver(
        [&](const Notification&) {
            std::unique_lock lock(mutex);
            // Only the first report blocks. The flag stays set, so later reports, including those
            // of the second count, pass straight through. Waiting gives up the mutex, which lets
            // the test set "release".
            if (!blocked) {
                blocked = true;
                released.notify_all();
                released.wait(lock, [&] { return release; });
            }
        },
        "FileSizeChange");
    {
        FileSizeCounter counter(center, settings);
        counter.startCountThread({(temp / "first").string()});
        {
            std::unique_lock lock(mutex);
            // The predicate also covers a report that came before this wait began, whose
            // notification would otherwise be lost.
            ASSERT_TRUE(released.wait_for(lock, std::chrono::seconds(10), [&] { return blocked; }));
        }
        // Replacing the count waits out the report in progress, so it is done from a thread of its own.
        std::thread replace([&] { counter.startCountThread({(temp / "second").string()}); });
        {
            // Changed under the mutex, so the change cannot fall between the observer's check of
            // the flag and its going to sleep.
            std::lock_guard lock(mutex);
            release = true;
        }
        released.notify_all();
        replace.join();
        // The second count may or may not have reached its only file by now, so 0 and 1 are both
        // right; anything larger would come from the first folder.
        EXPECT_LT(counter.totalFiles(), 2) << "the new count's own totals, not the first count's";
        ASSERT_TRUE(waitFor([&] { return countEnds > 0; }));
        EXPECT_EQ(counter.totalFiles(), 1);
        EXPECT_EQ(counter.totalSize(), 7u);
    } // joins both count threads
    // Checked only after both threads are joined, so a late end event of the first count would
    // show up here as a 2.
    EXPECT_EQ(countEnds, 1);
}

} // namespace
