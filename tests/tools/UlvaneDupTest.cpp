/*
 * Runs ulvane-dup as a real child process and checks its copies, events, log, error text and exit
 * status. A typical test fills a Fixture with a source and destinations, starts a DupProcess,
 * perhaps signals it or breaks a disk while it runs, and calls finish() before judging the result.
 * Tests that mount something enter a private mount namespace first and skip where that is
 * impossible. The exit statuses told apart are 0 for success, 1 for a failed file, disk or log, 2
 * for refused arguments, 130 for a stop and 141 for a closed event output.
 */
#include "BackgroundProcess.h"
#include "FaultFs.h"
#include "PrivateMountNamespace.h"
#include "System/MountInfo.h"
#include "StuckFileSystem.h"
#include "TempDir.h"
#include "LoopMount.h"
#include "WaitFor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
const std::string kDup = std::string(ULVANE_BIN_DIR) + "/ulvane-dup";

// ulvane-dup as a real child process with its standard output and error on pipes; inChild runs in the
// child before the program starts.
class DupProcess : public BackgroundProcess {
public:
    // The empty third argument is the list of extra environment entries. inChild may be left out,
    // as an empty function is the default.
    explicit DupProcess(const std::vector<std::string>& args, const std::function<void()>& inChild = {})
        : BackgroundProcess(kDup, args, {}, inChild) {}
};

// src is only a path at first and comes into being when a test writes a file below it. dests(n)
// creates its folders at once, named d1 to dn, because the program refuses a destination that does
// not exist.
struct Fixture {
    TempDir tmp;
    fs::path src = tmp / "src";
    std::vector<std::string> dests(int n) {
        std::vector<std::string> out;
        for (int i = 1; i <= n; ++i) {
            const auto d = tmp / ("d" + std::to_string(i));
            fs::create_directories(d);
            out.push_back(d.string());
        }
        return out;
    }
};

// Splits at newlines and keeps empty lines, but drops text after the last newline: "a\nb" gives
// only "a". A record cut off in the middle is therefore not taken for a whole one.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (auto end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}
} // namespace

TEST(UlvaneDupTest, CopiesTheSourceIntoEveryDestinationWithEventsAndLog) {
    Fixture f;
    writeFile(f.src / "top.txt", "top");
    writeFile(f.src / "sub" / "inner.txt", "inner");
    const auto d = f.dests(3);
    const auto log = f.tmp / "run-Log.txt";

    DupProcess dup({"--events", "--verify", "--log", log.string(), f.src.string(), d[0], d[1], d[2]});
    ASSERT_EQ(dup.finish(), 0) << dup.errorOutput();

    for (const auto& root : d) {
        EXPECT_EQ(readFile(fs::path(root) / "top.txt"), "top");
        EXPECT_EQ(readFile(fs::path(root) / "sub" / "inner.txt"), "inner");
    }
    const auto events = lines(dup.output());
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), "BackupFinish");
    // The full total must come directly before BackupFinish, so a reader of the events sees 1
    // before the end.
    EXPECT_EQ(events[events.size() - 2], "TotalProgress TotalProrgress=1");
    // Half is one of two files. Counted in bytes, the first file would give 3/8 or 5/8 instead,
    // since the contents are 3 and 5 bytes long.
    EXPECT_NE(dup.output().find("TotalProgress TotalProrgress=0.5\n"), std::string::npos)
        << "two files pre-counted";
    EXPECT_NE(dup.output().find("FileCopyMessage MessageInfo=Duplicating " + (f.src / "top.txt").string() + "\n"),
              std::string::npos);
    EXPECT_NE(dup.output().find("FileCopyMessage MessageInfo=Verifying File ... Succeeded\n"), std::string::npos);

    const auto records = lines(readFile(log));
    // The start record is looked up by index as the fourth line, so there must be at least four.
    ASSERT_GE(records.size(), 4u);
    EXPECT_NE(records[3].find("]: Start Duplicating Files from " + f.src.string() + " to " + d[0] + " " +
                              d[1] + " " + d[2]),
              std::string::npos)
        << records[3];
    EXPECT_NE(records.back().find("]: Finish !!!"), std::string::npos);
    // The newline directly after the dots makes this match only a record that stops there, without
    // a result. Such an interim record must not reach the log.
    EXPECT_EQ(readFile(log).find("]: Verifying File ...\n"), std::string::npos);
}

TEST(UlvaneDupTest, BadUsageExitsTwoWithOneLineAndCopiesNothing) {
    Fixture f;
    writeFile(f.src / "a", "a");
    // One more than the four destinations allowed, for the case that gives too many.
    const auto d = f.dests(5);
    writeFile(f.tmp / "plain", "");
    fs::create_directories(f.src / "inside");
    const std::string missing = (f.tmp / "missing").string();
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // Each message is a fragment to be found in the first error line. The same folder with a slash
    // at its end still counts as given twice, and a destination may be neither the source itself
    // nor a folder inside it.
    const Case cases[] = {
        {{}, "a source and at least one destination are needed"},
        {{f.src.string()}, "a source and at least one destination are needed"},
        {{"--bogus", f.src.string(), d[0]}, "unknown option --bogus"},
        {{"--log"}, "--log needs a file name"},
        {{f.src.string(), d[0], d[1], d[2], d[3], d[4]}, "at most four destinations"},
        {{(f.tmp / "plain").string(), d[0]}, "the source " + (f.tmp / "plain").string() + " is not a folder"},
        {{missing, d[0]}, "the source " + missing + " does not exist"},
        {{f.src.string(), missing}, "the destination " + missing + " does not exist"},
        {{f.src.string(), (f.tmp / "plain").string()},
         "the destination " + (f.tmp / "plain").string() + " is not a folder"},
        {{f.src.string(), d[0], d[0] + "/"}, "is given twice"},
        {{f.src.string(), f.src.string()}, "and the source contain one another"},
        {{f.src.string(), (f.src / "inside").string()}, "and the source contain one another"},
    };
    for (const Case& c : cases) {
        DupProcess dup(c.args);
        EXPECT_EQ(dup.finish(), 2) << testing::PrintToString(c.args);
        const auto errorLines = lines(dup.errorOutput());
        // Must hold before the two lines are indexed below.
        ASSERT_EQ(errorLines.size(), 2u) << dup.errorOutput();
        EXPECT_TRUE(errorLines[0].starts_with("ulvane-dup: ")) << dup.errorOutput();
        EXPECT_NE(errorLines[0].find(c.message), std::string::npos) << dup.errorOutput();
        EXPECT_EQ(errorLines[1], "Try 'ulvane-dup --help' for more information.");
    }
    // Several refused cases name a valid destination next to the bad argument, so this shows that
    // the arguments are judged before any copying starts.
    for (const auto& root : d)
        EXPECT_TRUE(fs::is_empty(root)) << root;
}

TEST(UlvaneDupTest, HelpShowsTheUsageOnStandardOutput) {
    DupProcess dup({"--help"});
    EXPECT_EQ(dup.finish(), 0);
    EXPECT_TRUE(dup.output().starts_with("usage: ulvane-dup")) << dup.output();
    EXPECT_EQ(dup.errorOutput(), "");
}

TEST(UlvaneDupTest, AFileThatFailsOnOneDestinationExitsOne) {
    Fixture f;
    writeFile(f.src / "a", "a");
    writeFile(f.src / "b", "b");
    const auto d = f.dests(2);
    // A folder that is not empty takes the place of the file a on the second destination, so that
    // one copy cannot be put there while the other three can.
    fs::create_directories(fs::path(d[1]) / "a" / "in the way");

    DupProcess dup({f.src.string(), d[0], d[1]});
    EXPECT_EQ(dup.finish(), 1);

    EXPECT_EQ(readFile(fs::path(d[0]) / "a"), "a");
    EXPECT_EQ(readFile(fs::path(d[1]) / "b"), "b");
    EXPECT_NE(dup.errorOutput().find("Can`t Duplicate " + (f.src / "a").string() + " to " + d[1]), std::string::npos)
        << dup.errorOutput();
    // A file counts as copied only if it reached both destinations: b did, a reached just the
    // first, which gives 1 copied and 1 failed.
    EXPECT_NE(dup.errorOutput().find("1 file copied to 2 destinations, 1 failed"), std::string::npos) << dup.errorOutput();
}

TEST(UlvaneDupTest, ADestinationThatDropsWritesAndFailsAtCloseExitsOneWithTheFilesNamed) {
    // Entered before anything is mounted, so the mount stays out of the rest of the system. Being
    // declared first, it is also destroyed last, after the file system inside it.
    PrivateMountNamespace isolated;
    if (isolated.unusable())
        GTEST_SKIP() << *isolated.unusable();
    Fixture f;
    writeFile(f.src / "a", "alpha");
    writeFile(f.src / "b", "beta");
    const auto d = f.dests(2);
    FaultFs faulty(f.tmp / "backing", d[1]);
    if (faulty.unusable())
        GTEST_SKIP() << *faulty.unusable();
    // Writes are dropped and the error comes only when the file is flushed at close, so a program
    // that looked at the results of its writes alone would take the copies for good.
    faulty.faults.dropWrites = true;
    faulty.faults.failFlush = true;

    DupProcess dup({f.src.string(), d[0], d[1]});
    EXPECT_EQ(dup.finish(), 1);

    for (const char* name : {"a", "b"}) {
        EXPECT_EQ(readFile(fs::path(d[0]) / name), readFile(f.src / name));
        // A copy whose close failed must not remain under the file's name, where it would pass for
        // a good one.
        EXPECT_FALSE(fs::exists(fs::path(d[1]) / name)) << name;
        EXPECT_NE(dup.errorOutput().find("Can`t Duplicate " + (f.src / name).string() + " to " + d[1]),
                  std::string::npos)
            << dup.errorOutput();
    }
    // Both files are whole on the first destination, yet neither reached both, so 0 are copied and
    // 2 failed.
    EXPECT_NE(dup.errorOutput().find("0 files copied to 2 destinations, 2 failed"), std::string::npos) << dup.errorOutput();
}

TEST(UlvaneDupTest, ADestinationThatCannotSaveItsFilesIsNamedInTheClosingLine) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a loop-mounted file system needs root";
    PrivateMountNamespace isolated;
    if (isolated.unusable())
        GTEST_SKIP() << *isolated.unusable();
    Fixture f;
    for (int i = 0; i < 2000; ++i)
        writeFile(f.src / ("f" + std::to_string(i)), std::to_string(i));
    const auto d = f.dests(2);
    LoopMount disk(f.tmp / "disk.img", d[1], 32);
    ASSERT_TRUE(disk.mounted());

    // The events it cannot write hold the run back, so that the disk dies before the run ends.
    DupProcess dup({"--events", f.src.string(), d[0], d[1]});
    // 0.05 of 2000 files is 100, so the run is well under way and far from its end when the disk
    // is shut down.
    ASSERT_TRUE(dup.readOutputUntil("TotalProrgress=0.05\n")) << dup.errorOutput();
    ASSERT_TRUE(disk.shutDown());
    EXPECT_EQ(dup.finish(), 1);

    // The match starts after the number of files, which the test leaves open.
    EXPECT_NE(dup.errorOutput().find(" files copied to 1 of 2 destinations; " + d[1] + " could not save its files, "),
              std::string::npos)
        << dup.errorOutput();
    // The healthy destination must have the complete source although the other one died. ASSERT
    // stops at the first wrong file instead of reporting up to 2000.
    for (int i = 0; i < 2000; ++i)
        ASSERT_EQ(readFile(fs::path(d[0]) / ("f" + std::to_string(i))), std::to_string(i));
}

TEST(UlvaneDupTest, InterruptStopsTheWorkerAndLeavesOnlyWholeFiles) {
    // With --verify the stop mostly comes while a whole copy waits for its check.
    for (const bool verify : {false, true}) {
        SCOPED_TRACE(verify ? "verifying" : "copying");
        Fixture f;
        const std::string content(20000, 'x');
        for (int i = 0; i < 3000; ++i)
            writeFile(f.src / ("f" + std::to_string(i)), content);
        const auto d = f.dests(2);

        std::vector<std::string> arguments{"--events", f.src.string(), d[0], d[1]};
        if (verify)
            arguments.insert(arguments.begin(), "--verify");
        DupProcess dup(arguments);
        // Without this wait the signal could arrive before the copying has started, and nothing
        // would be stopped in the middle.
        ASSERT_TRUE(dup.readOutputUntil("FileProgress"));
        // The unread pipe soon blocks the worker in its event output, so the stop lands mid-run.
        dup.signal(SIGINT);
        EXPECT_EQ(dup.finish(), 130) << dup.errorOutput();

        // This event marks a completed run, so an interrupted one must not send it.
        EXPECT_EQ(dup.output().find("BackupFinish"), std::string::npos);
        std::size_t copied = 0;
        // Maps a file name to the number of destinations that hold it, 1 or 2 here. Names alone
        // suffice as keys because the source has no subfolders.
        std::map<std::string, int> destinationsReached;
        for (const auto& root : d) {
            for (const auto& entry : fs::directory_iterator(root)) {
                // No temporary copy may be left behind, and the size check below rules out a
                // shortened file under a final name.
                EXPECT_FALSE(entry.path().filename().string().ends_with(".part")) << entry.path();
                EXPECT_EQ(fs::file_size(entry.path()), content.size()) << entry.path();
                ++copied;
                ++destinationsReached[entry.path().filename().string()];
            }
        }
        // Fewer than 6000 copies prove that the stop came before the end; otherwise the checks on
        // partial files would show nothing.
        EXPECT_LT(copied, 2u * 3000u);
        // The stop line counts the files that reached every destination.
        const auto onEvery = std::count_if(destinationsReached.begin(), destinationsReached.end(),
                                           [](const auto& file) { return file.second == 2; });
        // With f0 on both destinations and f1 on one, the line must say 1 file. The text ends at
        // "file" so that it also matches the plural.
        EXPECT_NE(dup.errorOutput().find("Interrupted: " + std::to_string(onEvery) + " file"), std::string::npos)
            << onEvery << " on every destination; " << dup.errorOutput();
    }
}

// One folder at two paths: a bind mount of it, or a second mount of the volume it lies on.
class BoundFolder {
public:
    // A failed mount does not throw: it leaves bound_ false, which the test asks for through
    // bound() and the destructor uses to skip the unmount.
    BoundFolder(const fs::path& folder, const fs::path& where) : where_(where) {
        fs::create_directories(where);
        bound_ = ::mount(folder.c_str(), where.c_str(), nullptr, MS_BIND, nullptr) == 0;
    }
    // The volume mounted at mountPoint mounted once more at where.
    static BoundFolder secondMount(const fs::path& mountPoint, const fs::path& where) {
        BoundFolder again(where);
        // The mount table gives the device and file system type behind mountPoint, which mount()
        // needs to attach the same volume a second time. If no entry matches, the result stays
        // unbound.
        for (const auto& entry : MountInfo::read("/proc/self/mountinfo").entries) {
            if (entry.mountPoint == mountPoint.string())
                again.bound_ = ::mount(entry.source.c_str(), where.c_str(), entry.fileSystemType.c_str(), 0,
                                       nullptr) == 0;
        }
        return again;
    }
    // Takes the duty to unmount away from the other object, so that the mount is released once
    // however the object is passed on.
    BoundFolder(BoundFolder&& other) noexcept
        : where_(other.where_), bound_(std::exchange(other.bound_, false)) {}
    // MNT_DETACH takes the mount out of the tree at once even if something still uses it, so a
    // busy folder does not keep it in place.
    ~BoundFolder() {
        if (bound_)
            ::umount2(where_.c_str(), MNT_DETACH);
    }
    bool bound() const { return bound_; }
    std::string path() const { return where_.string(); }

private:
    // Creates the folder without mounting anything; secondMount() does the mount and sets bound_
    // afterwards.
    explicit BoundFolder(const fs::path& where) : where_(where) { fs::create_directories(where); }

    fs::path where_;
    bool bound_ = false;
};

TEST(UlvaneDupTest, RootsThatAreOneFolderThroughAnotherMountAreRefusedBeforeAnythingIsWritten) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "bind mounts need root";
    PrivateMountNamespace mounts;
    if (mounts.unusable())
        GTEST_SKIP() << *mounts.unusable();
    Fixture f;
    // Declared after the fixture and before the bound folders, so destruction runs backwards:
    // first the extra mounts go, then the volume, then the temporary folder that holds them.
    LoopMount volume(f.tmp / "volume.img", f.tmp / "volume", 16);
    ASSERT_TRUE(volume.mounted());
    writeFile(f.src / "a", "a");
    fs::create_directories(f.src / "inner");
    const auto d = f.dests(2);
    fs::create_directories(fs::path(d[1]) / "sub");
    // Written after the volume is mounted, so the file lies on the volume and can be seen through
    // the second mount as well.
    writeFile(f.tmp / "volume" / "photos" / "a", "a");
    const BoundFolder sameAsD1(d[0], f.tmp / "same as d1");
    const BoundFolder insideSource(f.src / "inner", f.tmp / "inside source");
    const BoundFolder insideD2(fs::path(d[1]) / "sub", f.tmp / "inside d2");
    const BoundFolder volumeAgain = BoundFolder::secondMount(f.tmp / "volume", f.tmp / "volume again");
    for (const auto* bound : {&sameAsD1, &insideSource, &insideD2, &volumeAgain})
        ASSERT_TRUE(bound->bound());

    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // Comparing the paths as text would let these pass, since no path here begins with another one
    // that clashes with it. In the third case the source is d2/sub under a different name, so d2
    // contains it; in the fourth the destination is the top of the volume on which the source
    // lies.
    const Case cases[] = {
        {{f.src.string(), d[0], sameAsD1.path()}, "the destination " + sameAsD1.path() + " is given twice"},
        {{f.src.string(), insideSource.path()},
         "the destination " + insideSource.path() + " and the source contain one another"},
        {{insideD2.path(), d[0], d[1]}, "the destination " + d[1] + " and the source contain one another"},
        {{(f.tmp / "volume" / "photos").string(), volumeAgain.path()},
         "the destination " + volumeAgain.path() + " and the source contain one another"},
    };
    for (const Case& c : cases) {
        DupProcess dup(c.args);
        EXPECT_EQ(dup.finish(), 2) << testing::PrintToString(c.args);
        EXPECT_NE(dup.errorOutput().find("ulvane-dup: " + c.message), std::string::npos) << dup.errorOutput();
    }
    // These folders are the real ones behind the mounts, so a file written through either path
    // would show up here.
    EXPECT_TRUE(fs::is_empty(d[0]));
    EXPECT_TRUE(fs::is_empty(fs::path(d[1]) / "sub"));
    EXPECT_TRUE(fs::is_empty(f.src / "inner"));
    EXPECT_FALSE(fs::exists(f.tmp / "volume" / "a")) << "the source's file copied to the volume's top";
    EXPECT_EQ(readFile(f.tmp / "volume" / "photos" / "a"), "a");
}

TEST(UlvaneDupTest, ALogThatIsNoRegularFileIsRefusedAtOnce) {
    Fixture f;
    writeFile(f.src / "a", "a");
    const auto d = f.dests(1);
    const auto fifo = f.tmp / "fifo";
    // Opening a FIFO for writing normally blocks until somebody reads from it, and nobody does
    // here. The program has to refuse it without waiting.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    fs::create_directories(f.tmp / "folder");
    const std::string missing = (f.tmp / "missing" / "log").string();
    const std::pair<std::string, std::string> cases[] = {
        {fifo.string(), "the log " + fifo.string() + " is not a regular file"},
        {"/dev/full", "the log /dev/full is not a regular file"},
        {(f.tmp / "folder").string(), "the log " + (f.tmp / "folder").string() + " is not a regular file"},
        {missing, "the log " + missing + " cannot be written: No such file or directory"},
    };
    for (const auto& [log, message] : cases) {
        DupProcess dup({"--log", log, f.src.string(), d[0]});
        // The time limit turns a hang on the FIFO into a failure of this test.
        EXPECT_EQ(dup.finish(std::chrono::seconds(10)), 2) << log;
        EXPECT_NE(dup.errorOutput().find("ulvane-dup: " + message + "\n"), std::string::npos) << dup.errorOutput();
    }
    EXPECT_TRUE(fs::is_empty(d[0]));
}

TEST(UlvaneDupTest, ALogThatCannotBeWrittenMidRunIsReportedAndFailsTheRun) {
    Fixture f;
    writeFile(f.src / "a", "a");
    const auto d = f.dests(1);
    // The log is already as large as the child may make a file: every append fails (EFBIG).
    constexpr rlim_t kLargest = 4096;
    // Filled to exactly 4096 bytes, so even the first byte appended goes over the limit.
    const auto log = f.tmp / "full-Log.txt";
    writeFile(log, std::string(kLargest, '.'));

    // Both settings survive the exec. SIGXFSZ has to be ignored because its default action kills
    // the process; ignored, the write fails with EFBIG and the program can report it.
    DupProcess dup({"--log", log.string(), f.src.string(), d[0]}, [] {
        const rlimit limit{kLargest, kLargest};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::signal(SIGXFSZ, SIG_IGN);
    });
    EXPECT_EQ(dup.finish(), 1) << dup.errorOutput();
    // The lost log fails the run but not the copy: the file is small enough to stay under the same
    // limit.
    EXPECT_EQ(readFile(fs::path(d[0]) / "a"), "a");
    EXPECT_NE(dup.errorOutput().find("The log " + log.string() + " could not be written: File too large"),
              std::string::npos)
        << dup.errorOutput();
}

TEST(UlvaneDupTest, AClosedEventOutputStopsTheRunAsACancel) {
    Fixture f;
    const std::string content(20000, 'x');
    for (int i = 0; i < 3000; ++i)
        writeFile(f.src / ("f" + std::to_string(i)), content);
    const auto d = f.dests(1);
    const auto log = f.tmp / "run-Log.txt";

    DupProcess dup({"--events", "--log", log.string(), f.src.string(), d[0]});
    // With the reading end closed, the next event written meets a broken pipe.
    dup.closeOutput();
    // 141 is 128 plus 13, the number of SIGPIPE, as a shell reports a program that died of it.
    EXPECT_EQ(dup.finish(), 141) << dup.errorOutput();
    EXPECT_TRUE(readFile(log).ends_with("]: User Cancel\n")) << "the log ends as a cancelled run's";
}

TEST(UlvaneDupTest, AStopEndsTheRunWhileAStatOrAReadOfTheSourceHangs) {
    if (::geteuid() != 0 || !fs::exists("/dev/fuse"))
        GTEST_SKIP() << "a FUSE file system of the test's own needs root and /dev/fuse";
    PrivateMountNamespace mounts;
    if (mounts.unusable())
        GTEST_SKIP() << *mounts.unusable();
    // A hung stat holds the main thread in the pre-count, a hung read the worker in the copy.
    for (const auto hold : {StuckFileSystem::Hold::stats, StuckFileSystem::Hold::reads}) {
        for (int signal : {SIGINT, SIGTERM}) {
            SCOPED_TRACE(testing::Message()
                         << (hold == StuckFileSystem::Hold::stats ? "stat" : "read") << " " << signal);
            Fixture f;
            writeFile(f.src / "a", "a");
            // Mounted inside the source, so the program runs into it while it walks or copies the
            // tree.
            StuckFileSystem share(f.src / "share", hold);
            ASSERT_FALSE(share.unusable()) << *share.unusable();
            const auto d = f.dests(1);
            const auto log = f.tmp / "run-Log.txt";

            DupProcess dup({"--log", log.string(), f.src.string(), d[0]});
            // Signals only once the file system is holding a request; earlier, the stop would not
            // meet the hang this test is about.
            ASSERT_TRUE(waitFor([&] { return share.holding(); }));
            dup.signal(signal);
            // SIGTERM gives 130 as well, not the 143 that 128 plus 15 would make. The limit of ten
            // seconds fails the test if the stop waits for the held call.
            EXPECT_EQ(dup.finish(std::chrono::seconds(10)), 130) << dup.errorOutput();
            EXPECT_TRUE(readFile(log).ends_with("]: User Cancel\n")) << readFile(log);
        }
    }
}
