/*
 * Drives the copy engine against real folders, small mounted file systems and replaced read and
 * write calls, and checks the copies, the events posted and the counters of the run. The fixture
 * joins an EventCenter, a recorder that listens to it and a FileCopy that posts to it; a test sets
 * a job and a total, starts the run and then reads the record. The recorder's callback runs inside
 * the engine's own posts, which lets a test change the source, a volume or the run at an exact
 * point of a copy. Tests that need root, FUSE or special file-system features skip themselves
 * where these are not available.
 */
#include "FileCopy/FileCopy.h"
#include "FileCopy/FileCopyRun.h"

#include "EventCenter/EventCenter.h"
#include "System/Diagnostics.h"
#include "System/FileIo.h"

#include "ChildProcess.h"
#include "ExtensionHidden.h"
#include "FaultFs.h"
#include "LoopDisk.h"
#include "LoopMount.h"
#include "PrivateMountNamespace.h"
#include "TempDir.h"
#include "TmpfsMount.h"
#include "WaitFor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
constexpr std::size_t MiB = 1048576;

// One posted event in flat form. A value of -1 marks an event that carried no number, which no
// real progress value can be mistaken for.
struct Event {
    std::string name;
    std::string text;
    float value = -1;
    std::string kind;
};

// Records every event the engine posts, in order; onEvent runs on the posting thread.
class EventRecorder {
public:
    // The observers keep a pointer to this recorder, so nothing may be posted through the center
    // once the recorder is destroyed. One observer function serves all four names and tells them
    // apart by the name in the notification.
    explicit EventRecorder(EventCenter& center) {
        for (const char* name : {"FileCopyMessage", "FileProgress", "TotalProgress", "BackupFinish"}) {
            center.addObserver(
                [this](const Notification& n) {
                    Event event{n.name, n.value<std::string>("MessageInfo").value_or(""), -1,
                                n.value<std::string>(FileCopy::kMessageKindKey).value_or("")};
                    // The two progress events carry their number under different keys. The key for
                    // the total has to be spelled exactly as it stands here, since another
                    // spelling would find no value and leave -1 in the record.
                    if (auto v =
                            n.value<float>(n.name == "TotalProgress" ? "TotalProrgress" : "FileProgress"))
                        event.value = *v;
                    {
                        std::lock_guard lock(mutex_);
                        events_.push_back(event);
                    }
                    // Called after the lock has been released, because callbacks read the record
                    // through count() and similar methods, which take the same non-recursive
                    // mutex. The event is already stored by then, so a callback that counts also
                    // counts the event it was called for.
                    if (onEvent)
                        onEvent(n);
                },
                name);
        }
    }
    // Returns a copy taken under the lock. The other queries work on such a copy, so they can run
    // while the engine is still posting and see one consistent moment.
    std::vector<Event> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::vector<float> values(const std::string& name) const {
        std::vector<float> out;
        for (const auto& e : events())
            if (e.name == name)
                out.push_back(e.value);
        return out;
    }
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (const auto& e : events())
            if (e.name == "FileCopyMessage")
                out.push_back(e.text);
        return out;
    }
    long count(const std::string& name) const {
        const auto all = events();
        return std::count_if(all.begin(), all.end(), [&](const Event& e) { return e.name == name; });
    }
    // The messages marked as a file not copied to a destination.
    std::vector<std::string> copyFailures() const {
        std::vector<std::string> out;
        for (const auto& e : events())
            if (e.name == "FileCopyMessage" && e.kind == FileCopy::kCopyFailureKind)
                out.push_back(e.text);
        return out;
    }
    // Matches the whole text, so a message with another path or destination is not counted.
    long countMessage(const std::string& text) const {
        const auto all = messages();
        return std::count(all.begin(), all.end(), text);
    }

    // Read without the lock, so it has to be set before a run starts and left alone until the run
    // has ended. What it does holds up the posting thread, which several tests use to freeze the
    // copy at a known point.
    std::function<void(const Notification&)> onEvent;

private:
    mutable std::mutex mutex_;
    std::vector<Event> events_;
};

// Keeps the system log of the test out of stderr and lets it be inspected.
class CapturedDiagnostics {
public:
    // The sink is global to the process, so the one found here is kept and put back by the
    // destructor. The lambda holds a pointer to this object and must not stay installed after it.
    CapturedDiagnostics() {
        previous_ = Diagnostics::setSink([this](const std::string& line) {
            std::lock_guard lock(mutex_);
            lines_.push_back(line);
        });
    }
    ~CapturedDiagnostics() { Diagnostics::setSink(previous_); }
    bool contains(const std::string& part) const {
        std::lock_guard lock(mutex_);
        return std::any_of(lines_.begin(), lines_.end(),
                           [&](const std::string& l) { return l.find(part) != std::string::npos; });
    }

private:
    Diagnostics::Sink previous_;
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Fills the text from a linear congruential generator, so the same size and seed give the same
// bytes in every run. Unsigned arithmetic wraps at 32 bits, and each byte is taken from bits 16 to
// 23 of the state. With seed 0 the state starts at 1, the first step gives 1103527590 and the
// first byte is 0xC6. A shorter result is the beginning of a longer one with the same seed.
std::string pattern(std::size_t size, unsigned seed) {
    std::string data(size, '\0');
    unsigned x = seed * 2654435761u + 1;
    for (auto& c : data) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 16);
    }
    return data;
}

// Compares without printing megabytes on a failure.
::testing::AssertionResult hasContent(const fs::path& file, const std::string& expected) {
    // On a mismatch the message gives the two sizes, and says that the bytes differ only when the
    // sizes are equal, since otherwise the sizes already tell it.
    const auto actual = readFile(file);
    if (actual == expected)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << file << " holds " << actual.size() << " bytes"
           << (actual.size() == expected.size() ? " that differ" : "") << ", expected " << expected.size();
}

// Looks through the whole tree below the folder, and goes by the ending alone. An empty result
// means that no named temporary file was left; a file without a name cannot show up here.
std::vector<std::string> temporaryFiles(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.path().filename().string().ends_with(".part"))
            out.push_back(entry.path().string());
    return out;
}

// Sizes of the destination files this process is writing under root: unnamed ones (shown in /proc as
// deleted) and temporary names.
// The sizes of the unnamed or temporary files open under root, one per file (the engine may hold more
// than one handle on a file).
std::vector<std::uintmax_t> filesBeingWritten(const std::string& root) {
    // Keyed by inode, so two handles on one file give one entry.
    std::map<ino_t, std::uintmax_t> sizes;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        // A handle may be gone between being listed and being read, among them the one the
        // iteration itself uses. The error code keeps that from throwing, and the entry is passed
        // over.
        const std::string target = fs::read_symlink(entry.path(), error).string();
        // The slash keeps a root such as d1 from also matching paths under d10.
        const bool underRoot = !error && target.starts_with(root + "/");
        if (underRoot && (target.ends_with(" (deleted)") || target.ends_with(".part"))) {
            struct stat st {};
            // Goes through the /proc entry and not the target text, which for an unnamed file is
            // no usable path. stat() on the entry reaches the open file itself and so gives its
            // current size.
            if (::stat(entry.path().c_str(), &st) == 0 && S_ISREG(st.st_mode))
                sizes[st.st_ino] = static_cast<std::uintmax_t>(st.st_size);
        }
    }
    std::vector<std::uintmax_t> result;
    for (const auto& [inode, size] : sizes)
        result.push_back(size);
    return result;
}

// Does not follow a symbolic link, so a link in the place of a copy shows as a link. The structure
// starts zeroed, so a missing path gives zero fields and fails the comparisons of modes and times.
struct stat statOf(const fs::path& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st;
}

// Sets access and modification time alike. For a folder it has to come after the last file made in
// it, because adding an entry moves the folder's modification time again.
void setTimes(const fs::path& path, long seconds) {
    const struct timeval times[2] = {{seconds, 0}, {seconds, 0}};
    ::utimes(path.c_str(), times);
}

class FileCopyTest : public ::testing::Test {
protected:
    // The engine gets the center the recorder already listens to, so no event of a run can be
    // missed.
    FileCopyTest() : recorder(center), engine(center, settings()) {}

    MachineSettings settings() const {
        // Makes tmp/Users/kim the home folder of the user, which the skip rules need: they treat
        // Library and Public in that place differently from folders of the same name elsewhere.
        MachineSettings s;
        s.usersRoot = (tmp / "Users").string();
        s.loginName = "kim";
        return s;
    }
    fs::path src() const { return tmp / "src"; }
    // Creates d1 to dn when they are missing and returns their paths. Folders that exist are kept
    // with their content, so a test that calls this in a loop has to remove what an earlier round
    // left.
    std::vector<std::string> dests(int n) const {
        std::vector<std::string> out;
        for (int i = 1; i <= n; ++i) {
            fs::create_directories(tmp / ("d" + std::to_string(i)));
            out.push_back((tmp / ("d" + std::to_string(i))).string());
        }
        return out;
    }
    // Verifies src()/f against f on both roots, as the worker does right after copying it.
    int compareWithTwoCopies(EventCenter& events, const std::vector<std::string>& roots,
                             const std::shared_ptr<FileCopyRunState>& state) const {
        // Builds a run of its own around the given center and state and calls the comparison
        // directly, without a copy before it. The caller therefore decides what lies on the two
        // roots. The flag and the job are locals that live until the comparison has returned.
        std::atomic<bool> verify{true};
        FileCopyJob job;
        job.SrcDiskPath = src().string();
        job.DesFileArray = roots;
        FileCopyRun compare(events, settings(), job, verify, state);
        return compare.FileCompare((src() / "f").string(), {roots[0] + "/f", roots[1] + "/f"});
    }
    void run(const std::vector<std::string>& chosen, const std::vector<std::string>& roots,
             std::int64_t total) {
        // Sets the job, then the expected number of files, then copies on the calling thread, so
        // results can be read as soon as this returns. The total serves the progress only; tests
        // pass a wrong one on purpose.
        engine.SetBackupDiskValue(chosen, src().string(), roots);
        engine.setTotalFiles(total);
        engine.StartBackup();
    }

    // The order of these members matters, as they are destroyed from the last to the first: the
    // engine goes before the recorder and the center it posts to, and the captured log outlives
    // them all.
    CapturedDiagnostics diagnostics;
    TempDir tmp;
    EventCenter center;
    EventRecorder recorder;
    FileCopy engine;
};
} // namespace

TEST_F(FileCopyTest, SourceRootChosenCopiesItsContentsStraightIntoEveryRootWithAttributes) {
    writeFile(src() / "a.txt", "alpha");
    writeFile(src() / "sub" / "b.txt", "beta");
    fs::permissions(src() / "a.txt", fs::perms(0640));
    fs::permissions(src() / "sub", fs::perms(0750));
    setTimes(src() / "a.txt", 1000000000);
    // Set after b.txt has been written into the folder, since that write would have moved the
    // time.
    setTimes(src() / "sub", 1100000000);
    const auto roots = dests(2);

    run({src().string()}, roots, 2);

    for (const auto& root : roots) {
        EXPECT_EQ(readFile(fs::path(root) / "a.txt"), "alpha");
        EXPECT_EQ(readFile(fs::path(root) / "sub" / "b.txt"), "beta");
        // With the source root itself chosen, its contents land directly in the destination,
        // without a folder named after it.
        EXPECT_FALSE(fs::exists(fs::path(root) / "src"));
        EXPECT_EQ(statOf(fs::path(root) / "a.txt").st_mode & 07777, 0640u);
        EXPECT_EQ(statOf(fs::path(root) / "a.txt").st_mtime, 1000000000);
        EXPECT_EQ(statOf(fs::path(root) / "sub").st_mode & 07777, 0750u);
        EXPECT_EQ(statOf(fs::path(root) / "sub").st_mtime, 1100000000);
        EXPECT_TRUE(temporaryFiles(root).empty());
    }
    const auto events = recorder.events();
    ASSERT_GE(events.size(), 2u);
    // The closing order is fixed: a total of exactly 1, then BackupFinish as the very last event,
    // posted once.
    EXPECT_EQ(events[events.size() - 2].name, "TotalProgress");
    EXPECT_EQ(events[events.size() - 2].value, 1.0f);
    EXPECT_EQ(events.back().name, "BackupFinish");
    EXPECT_EQ(recorder.count("BackupFinish"), 1);
    const auto counts = engine.counts();
    EXPECT_EQ(counts.filesCopied, 2);
    EXPECT_EQ(counts.filesFailed, 0);
    EXPECT_TRUE(engine.job().SrcFileArray.empty()) << "a finished job is cleaned";
}

TEST_F(FileCopyTest, FoldersGetTheirTimesAndBitsOnlyOnceEveryCopyInThemIsNamed) {
    // More files than wait for their names at once, in a folder and a folder inside it, both read-only.
    for (int i = 0; i < 40; ++i)
        writeFile(src() / "outer" / ("f" + std::to_string(i)), std::string(100 + i, 'o'));
    for (int i = 0; i < 20; ++i)
        writeFile(src() / "outer" / "inner" / ("g" + std::to_string(i)), std::string(50 + i, 'i'));
    setTimes(src() / "outer" / "inner", 1200000000);
    setTimes(src() / "outer", 1300000000);
    // Read-only folders make the order visible to a user who is not root: if the engine set these
    // bits before the last copy in the folder had its name, that copy could no longer be named
    // there.
    fs::permissions(src() / "outer" / "inner", fs::perms(0555));
    fs::permissions(src() / "outer", fs::perms(0555));
    const auto roots = dests(4);

    run({src().string()}, roots, 60);
    // The source folders become writable again so that the temporary tree can be removed; the same
    // is done below for the copies.
    fs::permissions(src() / "outer", fs::perms(0755));
    fs::permissions(src() / "outer" / "inner", fs::perms(0755));

    EXPECT_EQ(engine.counts().filesCopied, 60);
    for (const auto& root : roots) {
        const fs::path outer = fs::path(root) / "outer";
        // The last file of each folder stands for the rest: f39 holds 100 + 39 = 139 bytes and g19
        // holds 50 + 19 = 69.
        EXPECT_EQ(readFile(outer / "f39"), std::string(139, 'o'));
        EXPECT_EQ(readFile(outer / "inner" / "g19"), std::string(69, 'i'));
        // Giving a copy its name changes the folder that holds it. The old time survives only if
        // it is set after the last name in that folder, and for the outer folder after the work on
        // the inner one.
        EXPECT_EQ(statOf(outer).st_mtime, 1300000000) << root;
        EXPECT_EQ(statOf(outer / "inner").st_mtime, 1200000000) << root;
        EXPECT_EQ(statOf(outer).st_mode & 07777, 0555u);
        EXPECT_EQ(statOf(outer / "inner").st_mode & 07777, 0555u);
        fs::permissions(outer, fs::perms(0755));
        fs::permissions(outer / "inner", fs::perms(0755));
    }
}

TEST_F(FileCopyTest, ChosenItemsGetTheirFoldersWithMissingParents) {
    writeFile(src() / "x" / "y" / "in.txt", "inside");
    writeFile(src() / "p" / "q" / "ticked.txt", "ticked");
    fs::permissions(src() / "x" / "y", fs::perms(0705));
    fs::permissions(src() / "p" / "q" / "ticked.txt", fs::perms(0444));
    // Only the superuser can give a file to someone else; for others the owner stays theirs.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown((src() / "p" / "q" / "ticked.txt").c_str(), 4321, 4321), 0);
    }
    const auto roots = dests(1);

    run({(src() / "x" / "y").string(), (src() / "p" / "q" / "ticked.txt").string()}, roots, 2);

    const fs::path root = roots[0];
    EXPECT_EQ(readFile(root / "x" / "y" / "in.txt"), "inside");
    EXPECT_EQ(statOf(root / "x" / "y").st_mode & 07777, 0705u);
    EXPECT_EQ(readFile(root / "p" / "q" / "ticked.txt"), "ticked");
    EXPECT_EQ(statOf(root / "p" / "q" / "ticked.txt").st_mode & 07777, 0444u);
    EXPECT_EQ(statOf(root / "p" / "q" / "ticked.txt").st_uid,
              statOf(src() / "p" / "q" / "ticked.txt").st_uid);
    EXPECT_EQ(statOf(root / "p" / "q" / "ticked.txt").st_gid,
              statOf(src() / "p" / "q" / "ticked.txt").st_gid);
    // Folders made for a file take its owner and stay usable although the file itself is read-only.
    const auto folder = statOf(root / "p" / "q");
    // The folders p and q were not chosen themselves but made for the file. Taking over the file's
    // 0444 would lock the owner out of them, so the owner's three bits have to be set.
    EXPECT_EQ(folder.st_mode & 0700, 0700u);
    EXPECT_EQ(folder.st_uid, statOf(src() / "p" / "q" / "ticked.txt").st_uid);
    EXPECT_EQ(engine.counts().filesCopied, 2);
}

TEST_F(FileCopyTest, CreateFileFolderMakesMissingParentsAndNeverFollowsALink) {
    fs::create_directories(src() / "model");
    fs::permissions(src() / "model", fs::perms(0750));
    const auto roots = dests(1);
    const fs::path root = roots[0];
    fs::create_directories(tmp / "outside");
    fs::create_symlink(tmp / "outside", root / "link");
    // No item is chosen and no run is started: this only tells the engine its destination roots
    // before createFileFolder() is called directly.
    engine.SetBackupDiskValue({}, src().string(), roots);

    engine.createFileFolder((root / "a" / "b" / "c").string(), statOf(src() / "model"));
    // The link leads out of the destination. The folder must not be made behind it, and the
    // refusal goes to the system log and not to the events.
    engine.createFileFolder((root / "link" / "x").string(), statOf(src() / "model"));

    for (const auto& folder : {root / "a", root / "a" / "b", root / "a" / "b" / "c"})
        EXPECT_EQ(statOf(folder).st_mode & 07777, 0750u) << folder;
    EXPECT_TRUE(fs::is_empty(tmp / "outside"));
    EXPECT_TRUE(diagnostics.contains("Create " + (root / "link" / "x").string() + " Folder Fail"));
}

TEST_F(FileCopyTest, ChunksOfALargeFileReachEveryDestinationBeforeTheNextRead) {
    const auto data = pattern(5 * MiB / 2, 1);
    writeFile(src() / "big.bin", data);
    const auto roots = dests(4);
    std::vector<std::string> problems;
    std::int64_t expected = 0;
    // Runs inside the post that follows each chunk, while the copy stands still, and looks at the
    // sizes of the files open for writing. Had one destination lagged behind, its size would be
    // smaller than expected here.
    recorder.onEvent = [&](const Notification& n) {
        if (n.name != "FileProgress")
            return;
        // For the 2621440 bytes of the file this gives 1048576, 2097152 and, capped by the file's
        // length, 2621440.
        expected = std::min<std::int64_t>(expected + MiB, data.size());
        for (const auto& root : roots) {
            const auto sizes = filesBeingWritten(root);
            if (sizes.size() != 1 || static_cast<std::int64_t>(sizes[0]) != expected)
                problems.push_back(root + " at " + std::to_string(expected));
            if (fs::exists(fs::path(root) / "big.bin"))
                problems.push_back(root + " has the final name before the file is whole");
        }
    };

    run({(src() / "big.bin").string()}, roots, 1);

    // The text after the arrows is evaluated only when the check fails, so front() is not called
    // on an empty list.
    EXPECT_TRUE(problems.empty()) << problems.front();
    const std::vector<float> progress = recorder.values("FileProgress");
    ASSERT_EQ(progress.size(), 3u);
    // One MiB of 2.5 is 40 percent, two are 80, and the last half MiB completes 100.
    EXPECT_FLOAT_EQ(progress[0], 40);
    EXPECT_FLOAT_EQ(progress[1], 80);
    EXPECT_FLOAT_EQ(progress[2], 100);
    EXPECT_EQ(recorder.messages(), std::vector<std::string>{"Duplicating " + (src() / "big.bin").string()});
    for (const auto& root : roots)
        EXPECT_TRUE(hasContent(fs::path(root) / "big.bin", data));
}

TEST_F(FileCopyTest, EmptyFileIsCreatedWithoutFileProgress) {
    writeFile(src() / "empty", "");
    writeFile(src() / "one", "1");
    const auto roots = dests(2);

    run({(src() / "empty").string(), (src() / "one").string()}, roots, 2);

    for (const auto& root : roots) {
        ASSERT_TRUE(fs::is_regular_file(fs::path(root) / "empty"));
        EXPECT_EQ(fs::file_size(fs::path(root) / "empty"), 0u);
    }
    // The single value belongs to the file of one byte, copied in one chunk. An empty file has no
    // chunk and so posts none.
    EXPECT_EQ(recorder.values("FileProgress"), std::vector<float>{100});
    // One of two files gives 0.5 and two of two give 1; the run then posts a closing 1 of its own.
    EXPECT_EQ(recorder.values("TotalProgress"), (std::vector<float>{0.5f, 1.0f, 1.0f}));
}

TEST_F(FileCopyTest, ProgressWithoutAnExpectedCountStaysAtZeroUntilTheEnd) {
    writeFile(src() / "a", "a");
    writeFile(src() / "b", "b");
    run({(src() / "a").string(), (src() / "b").string()}, dests(1), 0);
    // With a total of 0 there is nothing to divide by, so the two files post 0 and only the
    // closing event posts 1.
    EXPECT_EQ(recorder.values("TotalProgress"), (std::vector<float>{0.0f, 0.0f, 1.0f}));
}

TEST_F(FileCopyTest, MoreFilesThanExpectedGoBeyondOneAndStillEndAtOne) {
    writeFile(src() / "a", "a");
    writeFile(src() / "b", "b");
    run({(src() / "a").string(), (src() / "b").string()}, dests(1), 1);
    // The value is not capped: the second file against a total of 1 gives 2. The closing event is
    // a fixed 1 and not the result of the division.
    EXPECT_EQ(recorder.values("TotalProgress"), (std::vector<float>{1.0f, 2.0f, 1.0f}));
}

TEST_F(FileCopyTest, SkipRules) {
    const fs::path home = tmp / "Users" / "kim";
    writeFile(home / "Library" / "x", "");
    writeFile(home / "Public" / "x", "");
    writeFile(home / "Work" / "Library" / "x", "");
    writeFile(home / "Temporary Items" / "deep" / "x", "");
    writeFile(tmp / "other" / "x", "");
    fs::create_symlink(tmp / "other" / "x", home / "link");
    fs::create_symlink(tmp / "nowhere", home / "dangling");

    // The cases show how far each rule reaches. Library and Public count only directly in the
    // user's home and only in this spelling. The names of system folders count anywhere in the
    // path, even inside a longer name, as with the Network Trash Folder. Links are skipped whether
    // or not their target exists, while some other paths here do not exist at all and are judged
    // by name.
    const struct {
        fs::path path;
        bool skipped;
    } cases[] = {
        {home / "link", true},
        {home / "dangling", true},
        {home / "Library", true},
        {home / "Public", true},
        {home / "Work" / "Library", false},
        {home / "Work", false},
        {home / "Temporary Items" / "deep" / "x", true},
        {home / "a Network Trash Folder b", true},
        {home / "System Volume Information", true},
        {home / "library", false},
        {tmp / "other" / "x", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(engine.isSkipFile(c.path.string()), c.skipped) << c.path;
}

TEST_F(FileCopyTest, HiddenExtensionsAreLeftOutUnlessAskedForOrInsideABand) {
    writeFile(src() / "clip.mov", "c");
    writeFile(src() / "Song.band" / "take.aif", "t");
    // The mark is kept as an extended attribute, which not every file system accepts.
    if (!markExtensionHidden(src() / "clip.mov") || !markExtensionHidden(src() / "Song.band" / "take.aif"))
        GTEST_SKIP() << "this file system takes no user attributes";
    EXPECT_TRUE(engine.isSkipFile((src() / "clip.mov").string()));
    EXPECT_FALSE(engine.isSkipFile((src() / "Song.band" / "take.aif").string()));
    engine.setBHiddenFiles(true);
    EXPECT_FALSE(engine.isSkipFile((src() / "clip.mov").string()));
    // Switched back before the run, so that the copy below is made with the rule in force.
    engine.setBHiddenFiles(false);

    const auto roots = dests(1);
    run({src().string()}, roots, 2);
    EXPECT_FALSE(fs::exists(fs::path(roots[0]) / "clip.mov"));
    EXPECT_TRUE(fs::exists(fs::path(roots[0]) / "Song.band" / "take.aif"));
}

TEST_F(FileCopyTest, SkippedEntriesInsideAChosenFolderAreLeftOut) {
    const fs::path home = tmp / "Users" / "kim";
    writeFile(home / "Library" / "prefs", "p");
    writeFile(home / "Work" / "Library" / "kept", "k");
    writeFile(home / "Temporary Items" / "t", "t");
    fs::create_symlink("/etc/passwd", home / "link");
    const auto roots = dests(1);

    engine.SetBackupDiskValue({home.string()}, home.string(), roots);
    engine.StartBackup();

    const fs::path root = roots[0];
    EXPECT_FALSE(fs::exists(root / "Library"));
    // Looks at the entry itself: a plain exists() would follow the link and answer for its target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / "link")));
    EXPECT_FALSE(fs::exists(root / "Temporary Items"));
    EXPECT_EQ(readFile(root / "Work" / "Library" / "kept"), "k");
}

TEST_F(FileCopyTest, ReplacedDestinationHasExactlyTheSourceLength) {
    writeFile(src() / "f", "short");
    const auto roots = dests(1);
    // 25 bytes stand where 5 will go. Writing over the old file without cutting it would leave the
    // last 20 in place.
    writeFile(fs::path(roots[0]) / "f", "a much longer old content");

    run({(src() / "f").string()}, roots, 1);

    EXPECT_EQ(readFile(fs::path(roots[0]) / "f"), "short");
}

TEST_F(FileCopyTest, StopInTheMiddleOfALargeFileLeavesNoPartialAndNoFinish) {
    writeFile(src() / "big.bin", pattern(8 * MiB, 2));
    writeFile(src() / "later", "later");
    const auto roots = dests(2);
    writeFile(fs::path(roots[0]) / "big.bin", "old version");
    // The stop comes from inside a post, on the copying thread itself, so stopCopyThread() must
    // not wait there for that thread to finish.
    recorder.onEvent = [&](const Notification& n) {
        if (n.name == "FileProgress")
            engine.stopCopyThread();
    };
    engine.SetBackupDiskValue({(src() / "big.bin").string(), (src() / "later").string()}, src().string(),
                              roots);
    engine.setTotalFiles(2);

    engine.startCopyThread();
    engine.waitForCopyThreads();

    // The file has 8 chunks and the stop comes with the first, so the second chunk is never
    // announced.
    EXPECT_EQ(recorder.values("FileProgress").size(), 1u);
    EXPECT_EQ(recorder.count("BackupFinish"), 0);
    // The old version is still whole because the new content takes over the name only when it is
    // complete.
    EXPECT_TRUE(hasContent(fs::path(roots[0]) / "big.bin", "old version"));
    EXPECT_FALSE(fs::exists(fs::path(roots[1]) / "big.bin"));
    EXPECT_FALSE(fs::exists(fs::path(roots[0]) / "later"));
    for (const auto& root : roots)
        EXPECT_TRUE(temporaryFiles(root).empty());
}

TEST_F(FileCopyTest, NothingIsPostedOnceAStopHasReturned) {
    for (int i = 0; i < 50; ++i)
        writeFile(src() / ("f" + std::to_string(i)), "data");
    const auto roots = dests(1);
    // Shared between the copying thread, the stopping thread and the test. insidePost says that
    // the worker is held, release lets it go, and the counter notes posts that end after the stop
    // has returned.
    std::atomic<bool> insidePost{false};
    std::atomic<bool> release{false};
    std::atomic<bool> stopReturned{false};
    std::atomic<int> postsEndedAfterStop{0};
    recorder.onEvent = [&](const Notification& n) {
        // The third message holds the worker inside a post until the test lets it go.
        if (n.name == "FileCopyMessage" && recorder.count("FileCopyMessage") == 3) {
            insidePost = true;
            waitFor([&] { return release.load(); });
        }
        // Reached when the post is nearly over, so a post that began before the stop but outlives
        // its return is counted too.
        if (stopReturned)
            ++postsEndedAfterStop;
    };
    engine.SetBackupDiskValue({src().string()}, src().string(), roots);
    engine.setTotalFiles(50);
    engine.startCopyThread();
    ASSERT_TRUE(waitFor([&] { return insidePost.load(); }));

    // Stops from a thread of its own, because the call is expected to block for as long as the
    // worker is held inside the post.
    std::jthread stopper([&] {
        engine.stopCopyThread();
        stopReturned = true;
    });
    // A stop that returned while the worker was still posting would let its events reach a finished run.
    waitFor([&] { return stopReturned.load(); }, std::chrono::milliseconds(300));
    // The wait above is meant to run out: after 300 ms the stop should still be waiting for the
    // post. Its result is not checked, since a stop that returned too early shows in the counter.
    release = true;
    stopper.join();
    engine.waitForCopyThreads();

    EXPECT_EQ(postsEndedAfterStop.load(), 0);
    EXPECT_EQ(recorder.count("BackupFinish"), 0);
}

TEST_F(FileCopyTest, WorkerKeepsItsOwnCopyOfTheJob) {
    writeFile(src() / "a", "a");
    const auto roots = dests(2);
    engine.SetBackupDiskValue({(src() / "a").string()}, src().string(), {roots[0]});
    engine.setTotalFiles(1);

    engine.startCopyThread();
    // Replaces the engine's job right after the start. The worker goes on with the job it was
    // started with, so the missing file and the second root play no part in its run.
    engine.SetBackupDiskValue({(src() / "missing").string()}, src().string(), {roots[1]});
    engine.waitForCopyThreads();

    EXPECT_EQ(readFile(fs::path(roots[0]) / "a"), "a");
    EXPECT_FALSE(fs::exists(fs::path(roots[1]) / "a"));
    EXPECT_EQ(recorder.count("BackupFinish"), 1);
}

TEST_F(FileCopyTest, VerificationAfterEachCopy) {
    const auto data = pattern(5 * MiB / 2, 3);
    writeFile(src() / "big.bin", data);
    writeFile(src() / "empty", "");
    const auto roots = dests(4);
    engine.setBVerifyFiles(true);

    run({(src() / "big.bin").string(), (src() / "empty").string()}, roots, 2);

    // Copying and verifying each go through the three chunks of the big file and start again at
    // 40. The empty file posts nothing in either phase.
    EXPECT_EQ(recorder.values("FileProgress"), (std::vector<float>{40, 80, 100, 40, 80, 100}));
    const std::vector<std::string> expected = {
        "Duplicating " + (src() / "big.bin").string(), "Verifying File ...", "Verifying File ... Succeeded",
        "Duplicating " + (src() / "empty").string(),   "Verifying File ...", "Verifying File ... Succeeded"};
    EXPECT_EQ(recorder.messages(), expected);
    EXPECT_EQ(engine.counts().filesCopied, 2);
    EXPECT_EQ(engine.counts().verifyFailures, 0);
}

TEST_F(FileCopyTest, ComparisonFindsDifferingShortAndUnreadableCopies) {
    const auto data = pattern(5 * MiB / 2, 4);
    writeFile(src() / "f", data);
    std::string secondChunkDiffers = data;
    // Flips one bit in the eighth byte of the second chunk, so the first chunk of the copy still
    // agrees.
    secondChunkDiffers[MiB + 7] ^= 1;
    const struct {
        // The number counts messages and not files. The short copy holds 1.5 of 2.5 MiB, so it
        // differs in the second chunk and again in the third and gives two.
        const char* what;
        std::optional<std::string> copy; // absent: no file on the destination
        long failures;
    } cases[] = {
        {"identical", data, 0},
        {"second chunk differs", secondChunkDiffers, 1},
        {"short copy", data.substr(0, 3 * MiB / 2), 2},
        // Bytes beyond the source's length make the copy differ from it.
        {"longer copy", data + "tail", 1},
        {"missing copy", std::nullopt, 1},
    };
    for (const auto& c : cases) {
        // Takes the place of the fixture's center inside the loop, so each case counts only its
        // own messages.
        EventCenter center;
        EventRecorder events(center);
        const auto roots = dests(2);
        writeFile(fs::path(roots[0]) / "f", data);
        // The copy of the case before would still be there; for the missing copy the place has to
        // stay empty.
        fs::remove(fs::path(roots[1]) / "f");
        if (c.copy)
            writeFile(fs::path(roots[1]) / "f", *c.copy);
        auto state = std::make_shared<FileCopyRunState>();
        // The return value is 1 for matching and for differing copies alike, so the verdict has to
        // be read from the messages and from the state.
        EXPECT_EQ(compareWithTwoCopies(center, roots, state), 1) << c.what;

        EXPECT_EQ(events.countMessage("Verifying File ... Failed"), c.failures) << c.what;
        EXPECT_EQ(events.countMessage("Verifying File ... Succeeded"), c.failures == 0 ? 1 : 0) << c.what;
        // The state counts the file once, even where two chunks gave a message each.
        EXPECT_EQ(state->verifyFailures.load(), c.failures == 0 ? 0 : 1) << c.what;
    }
}

TEST_F(FileCopyTest, CopyThatGoesOnPastASourceEndingOnAChunkBoundaryDiffers) {
    // With these lengths each chunk of the source matches the copy, and the source ends exactly
    // where a chunk ends. The four extra bytes are found only if the copy is read on after that.
    // Length 0 is the extreme case, with no chunk to compare at all.
    for (const std::size_t length : {std::size_t{0}, MiB, 2 * MiB}) {
        const auto data = pattern(length, 5);
        writeFile(src() / "f", data);
        EventCenter center;
        EventRecorder events(center);
        const auto roots = dests(2);
        writeFile(fs::path(roots[0]) / "f", data);
        writeFile(fs::path(roots[1]) / "f", data + "tail");
        auto state = std::make_shared<FileCopyRunState>();
        EXPECT_EQ(compareWithTwoCopies(center, roots, state), 1) << length;

        EXPECT_EQ(events.countMessage("Verifying File ... Failed"), 1) << length;
        EXPECT_EQ(state->verifyFailures.load(), 1) << length;
    }
}

TEST_F(FileCopyTest, LinkPlantedOnADestinationIsNotWrittenThrough) {
    writeFile(src() / "a.txt", "new");
    writeFile(src() / "sub" / "b.txt", "new");
    writeFile(tmp / "outside" / "a.txt", "precious");
    const auto roots = dests(2);
    // Two kinds of link on the first root: one in the place of a file and one in the place of a
    // folder. Following either of them would write outside the destination.
    fs::create_symlink(tmp / "outside" / "a.txt", fs::path(roots[0]) / "a.txt");
    fs::create_symlink(tmp / "outside", fs::path(roots[0]) / "sub");

    run({src().string()}, roots, 2);

    EXPECT_EQ(readFile(tmp / "outside" / "a.txt"), "precious");
    EXPECT_FALSE(fs::exists(tmp / "outside" / "b.txt"));
    EXPECT_TRUE(fs::is_symlink(fs::path(roots[0]) / "a.txt"));
    EXPECT_EQ(recorder.countMessage("Can`t Duplicate " + (src() / "a.txt").string() + " to " + roots[0]), 1);
    EXPECT_EQ(
        recorder.countMessage("Can`t Duplicate " + (src() / "sub" / "b.txt").string() + " to " + roots[0]),
        1);
    EXPECT_TRUE(diagnostics.contains("is a symbolic link"));
    std::vector<std::string> failures = recorder.copyFailures();
    // Sorted so that the check does not depend on which of the two files was copied first.
    std::sort(failures.begin(), failures.end());
    EXPECT_EQ(failures, (std::vector<std::string>{
                            "Can`t Duplicate " + (src() / "a.txt").string() + " to " + roots[0],
                            "Can`t Duplicate " + (src() / "sub" / "b.txt").string() + " to " + roots[0]}))
        << "the failures, and only they, carry their kind";
    EXPECT_EQ(readFile(fs::path(roots[1]) / "sub" / "b.txt"), "new");
    // A file counts as failed when one destination misses it, although both files arrived on the
    // second root.
    EXPECT_EQ(engine.counts().filesFailed, 2);
    EXPECT_EQ(recorder.count("BackupFinish"), 1);
}

TEST_F(FileCopyTest, DestinationThatCannotTakeTheFileIsReported) {
    writeFile(src() / "f", "data");
    const auto roots = dests(2);
    // A folder that is not empty holds the name, and a file cannot be renamed over it.
    fs::create_directories(fs::path(roots[0]) / "f" / "keep");

    run({(src() / "f").string()}, roots, 1);

    EXPECT_TRUE(fs::is_directory(fs::path(roots[0]) / "f" / "keep"));
    EXPECT_EQ(recorder.countMessage("Can`t Duplicate " + (src() / "f").string() + " to " + roots[0]), 1);
    EXPECT_TRUE(temporaryFiles(roots[0]).empty());
    EXPECT_EQ(readFile(fs::path(roots[1]) / "f"), "data");
    EXPECT_EQ(engine.counts().writeFailures, 1);
    EXPECT_EQ(engine.counts().filesFailed, 1);
}

TEST_F(FileCopyTest, FailuresFoundWhileLaterFilesAreCopiedAreToldInTheOrderOfTheFiles) {
    // More files than wait for their names at once, and every third one has a folder in the way on the
    // first root: the failures are found on the destinations' lanes while the next files are copied.
    constexpr int kFiles = 30;
    const auto roots = dests(2);
    std::set<std::string> blocked;
    for (int i = 0; i < kFiles; ++i) {
        const std::string name = "f" + std::to_string(i);
        writeFile(src() / name, "content of " + name);
        // Blocks f0, f3 and so on up to f27, ten of the thirty files, so failures keep arriving
        // while other files are in progress.
        if (i % 3 == 0) {
            fs::create_directories(fs::path(roots[0]) / name);
            blocked.insert((src() / name).string());
        }
    }

    run({src().string()}, roots, kFiles);

    // Every event of a file comes between its "Duplicating" and the next file's, as one file after the
    // other would post them.
    std::string current;
    std::set<std::string> begun, failed;
    // Walks through the events in their order and remembers the file last begun. A failure has to
    // name exactly that file; one told too late would stand under the next file's message.
    for (const auto& event : recorder.events()) {
        if (event.name != "FileCopyMessage")
            continue;
        if (event.text.starts_with("Duplicating ")) {
            current = event.text.substr(std::strlen("Duplicating "));
            begun.insert(current);
        } else if (event.text.starts_with("Can`t Duplicate ")) {
            EXPECT_EQ(event.text, "Can`t Duplicate " + current + " to " + roots[0]);
            failed.insert(current);
        }
    }
    // Both records are sets, so they show that each file was begun and that exactly the blocked
    // ones failed, whatever order the folder was listed in.
    EXPECT_EQ(begun.size(), static_cast<std::size_t>(kFiles));
    EXPECT_EQ(failed, blocked);
    for (int i = 0; i < kFiles; ++i) {
        const std::string name = "f" + std::to_string(i);
        EXPECT_EQ(readFile(fs::path(roots[1]) / name), "content of " + name);
        if (i % 3 != 0) {
            EXPECT_EQ(readFile(fs::path(roots[0]) / name), "content of " + name);
        } else {
            EXPECT_TRUE(fs::is_directory(fs::path(roots[0]) / name));
        }
    }
    const auto counts = engine.counts();
    // Ten files fail and twenty arrive on both roots. Each blocked file has one failed write,
    // since only the first root refuses it.
    EXPECT_EQ(counts.filesFailed, static_cast<std::int64_t>(blocked.size()));
    EXPECT_EQ(counts.filesCopied, kFiles - static_cast<std::int64_t>(blocked.size()));
    EXPECT_EQ(counts.writeFailures, static_cast<std::int64_t>(blocked.size()));
    EXPECT_EQ(recorder.events().back().name, "BackupFinish");
}

TEST_F(FileCopyTest, SpecialFilesAreReportedAndNeverOpened) {
    writeFile(src() / "plain", "p");
    ASSERT_EQ(::mkfifo((src() / "pipe").c_str(), 0644), 0);
    const auto roots = dests(1);
    // The pipe is met twice, once in the listing of the chosen folder and once as a chosen item,
    // so it is reported and counted twice below.
    engine.SetBackupDiskValue({src().string(), (src() / "pipe").string()}, src().string(), roots);

    // Opening a FIFO for reading blocks until somebody opens it for writing. The copy therefore
    // runs on its own thread, and the wait gives up after a while, so that a hang shows as a
    // failed check.
    engine.startCopyThread();
    ASSERT_TRUE(waitFor([&] { return recorder.count("BackupFinish") == 1; })) << "the copy hangs on a FIFO";
    engine.waitForCopyThreads();

    EXPECT_EQ(readFile(fs::path(roots[0]) / "plain"), "p");
    EXPECT_FALSE(fs::exists(fs::path(roots[0]) / "pipe"));
    EXPECT_EQ(recorder.countMessage("Can`t Duplicate " + (src() / "pipe").string() + " to " + roots[0]), 2);
    EXPECT_EQ(engine.counts().readFailures, 2);
    EXPECT_EQ(engine.counts().filesCopied, 1);
}

TEST_F(FileCopyTest, NamesThatAreNotUtf8AreCopiedByteForByteAndShownEscaped) {
    // The byte E9 is é in Latin-1. In UTF-8 it would have to be followed by continuation bytes, so
    // the name is not valid text there, though Linux accepts it as a file name.
    const std::string latin1 = "caf\xE9.txt";
    const std::string withLineFeed = "two\nlines";
    writeFile(src() / latin1, "1");
    writeFile(src() / withLineFeed, "2");
    const auto roots = dests(1);

    run({src().string()}, roots, 2);

    EXPECT_EQ(readFile(fs::path(roots[0]) / latin1), "1");
    EXPECT_EQ(readFile(fs::path(roots[0]) / withLineFeed), "2");
    // Only the text shown is escaped: the byte appears as a backslash, an x and two digits, and
    // the line feed as a backslash and an n, so one message stays on one line.
    EXPECT_EQ(recorder.countMessage("Duplicating " + src().string() + "/caf\\xE9.txt"), 1);
    EXPECT_EQ(recorder.countMessage("Duplicating " + src().string() + "/two\\nlines"), 1);
}

TEST_F(FileCopyTest, NamesWithC1ControlsOrDirectionOverridesAreShownEscaped) {
    // The three bytes are U+202E, which makes a display run the following letters from right to
    // left, so that the name seems to end in jpg.
    const std::string overridden = "photo\xE2\x80\xAEgpj.exe";
    // The bytes C2 9B are U+009B, a control that terminals may take as the start of a command. The
    // literal is split because the digit 2 after 9B would otherwise be read as part of the
    // hexadecimal escape.
    const std::string withCsi = "csi\xC2\x9B"
                                "2J";
    writeFile(src() / overridden, "1");
    writeFile(src() / withCsi, "2");
    const auto roots = dests(1);

    run({src().string()}, roots, 2);

    EXPECT_EQ(readFile(fs::path(roots[0]) / overridden), "1");
    EXPECT_EQ(readFile(fs::path(roots[0]) / withCsi), "2");
    EXPECT_EQ(recorder.countMessage("Duplicating " + src().string() + "/photo\\u202Egpj.exe"), 1);
    EXPECT_EQ(recorder.countMessage("Duplicating " + src().string() + "/csi\\u009B2J"), 1);
}

TEST_F(FileCopyTest, FullDestinationFailsItsFileWhileTheOthersFinish) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    const auto roots = dests(3);
    // Only the middle root is small: 1 MiB cannot take the 3 MiB file, but has room for the five
    // bytes that follow once the failed copy has given its space back.
    TmpfsMount full(roots[1], "size=1m");
    ASSERT_TRUE(full.mounted());
    const auto big = pattern(3 * MiB, 5);
    writeFile(src() / "big.bin", big);
    writeFile(src() / "small", "small");

    run({(src() / "big.bin").string(), (src() / "small").string()}, roots, 2);

    EXPECT_TRUE(hasContent(fs::path(roots[0]) / "big.bin", big));
    EXPECT_TRUE(hasContent(fs::path(roots[2]) / "big.bin", big));
    EXPECT_FALSE(fs::exists(fs::path(roots[1]) / "big.bin"));
    EXPECT_TRUE(temporaryFiles(roots[1]).empty());
    EXPECT_EQ(readFile(fs::path(roots[1]) / "small"), "small")
        << "the space of the failed file is given back";
    EXPECT_EQ(recorder.countMessage("Can`t Duplicate " + (src() / "big.bin").string() + " to " + roots[1]),
              1);
    const auto counts = engine.counts();
    // Only the small file reached all three roots, so it alone counts as copied, although two
    // roots hold the big one whole.
    EXPECT_EQ(counts.filesCopied, 1);
    EXPECT_EQ(counts.filesFailed, 1);
    EXPECT_EQ(counts.writeFailures, 1);
    EXPECT_EQ(recorder.count("BackupFinish"), 1);
}

TEST_F(FileCopyTest, VanishedVolumeIsDroppedWithOneMessage) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a tmpfs needs root";
    const auto roots = dests(2);
    TmpfsMount volume(roots[1], "size=64m");
    ASSERT_TRUE(volume.mounted());
    writeFile(src() / "a.bin", pattern(3 * MiB, 6));
    writeFile(src() / "b", "b");
    writeFile(src() / "c", "c");
    recorder.onEvent = [&](const Notification& n) {
        // The volume goes away when the first of the three chunks has been reported, so the copy
        // loses it in the middle of a file.
        if (n.name == "FileProgress")
            volume.detach();
    };

    run({(src() / "a.bin").string(), (src() / "b").string(), (src() / "c").string()}, roots, 3);

    EXPECT_EQ(readFile(fs::path(roots[0]) / "c"), "c");
    EXPECT_FALSE(fs::exists(fs::path(roots[1]) / "a.bin"));
    long lost = 0;
    for (const auto& m : recorder.messages())
        lost += m.find("is gone") != std::string::npos;
    EXPECT_EQ(lost, 1);
    EXPECT_FALSE(diagnostics.contains("is gone")) << "the tool prints the system log too: told once only";
    // Once a destination is dropped, later files are no longer tried or reported there one by one.
    EXPECT_EQ(recorder.countMessage("Can`t Duplicate " + (src() / "b").string() + " to " + roots[1]), 0);
    const auto counts = engine.counts();
    // None of the three files reached both destinations, so all count as failed even though the
    // first root has them.
    EXPECT_EQ(counts.filesCopied, 0);
    EXPECT_EQ(counts.filesFailed, 3);
    EXPECT_EQ(recorder.count("BackupFinish"), 1);
}

TEST_F(FileCopyTest, SourceChangedWhileReadFailsItsFileAndTheRunGoesOn) {
    struct Case {
        const char* name;
        int atChunk;
        std::function<void(int fd)> change;
    };
    // Each case has its own way of showing. The cut leaves 2 MiB when four chunks have been read,
    // so the next read finds the end too soon. The rewrite touches bytes already copied and keeps
    // the length, so only the times give it away. The growth adds a ninth MiB behind the end.
    const std::vector<Case> cases{
        {"truncated", 4, [](int fd) { ASSERT_EQ(::ftruncate(fd, 2 * MiB), 0); }},
        {"rewritten in place", 2,
         [](int fd) {
             const auto fresh = pattern(MiB, 99);
             ASSERT_EQ(::pwrite(fd, fresh.data(), fresh.size(), 0), static_cast<ssize_t>(MiB));
         }},
        {"grown", 2,
         [](int fd) {
             const auto more = pattern(MiB, 98);
             ASSERT_EQ(::pwrite(fd, more.data(), more.size(), 8 * MiB), static_cast<ssize_t>(MiB));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir here;
        const fs::path file = here / "src/changing.bin";
        writeFile(file, pattern(8 * MiB, 3));
        writeFile(here / "src/after", "after");
        setTimes(file, 1000000000); // an old modification time, so that a rewrite moves it
        std::vector<std::string> roots;
        for (const char* name : {"d1", "d2", "d3"}) {
            fs::create_directories(here / name);
            roots.push_back((here / name).string());
        }
        EventCenter events;
        EventRecorder seen(events);
        int chunks = 0;
        seen.onEvent = [&](const Notification& n) {
            // The counter is raised only for progress events, since the first condition ends the
            // test for the others. The change is thus made once, right after the chunk the case
            // names.
            if (n.name != "FileProgress" || ++chunks != c.atChunk)
                return;
            // Opened without O_TRUNC, so that only the case's own change reaches the content.
            const int fd = ::open(file.c_str(), O_WRONLY);
            ASSERT_GE(fd, 0);
            c.change(fd);
            ::close(fd);
        };
        FileCopy copier(events, settings());
        copier.SetBackupDiskValue({file.string(), (here / "src/after").string()}, (here / "src").string(),
                                  roots);
        copier.setTotalFiles(2);
        copier.StartBackup();

        for (const auto& root : roots) {
            EXPECT_FALSE(fs::exists(fs::path(root) / "changing.bin"));
            EXPECT_TRUE(temporaryFiles(root).empty());
            EXPECT_EQ(readFile(fs::path(root) / "after"), "after");
            EXPECT_EQ(seen.countMessage("Can`t Duplicate " + file.string() + " to " + root), 1);
        }
        const auto counts = copier.counts();
        EXPECT_EQ(counts.filesCopied, 1);
        EXPECT_EQ(counts.filesFailed, 1);
        // One source file changed, so there is one read failure, while the message is posted once
        // for each of the three destinations.
        EXPECT_EQ(counts.readFailures, 1);
        EXPECT_EQ(seen.count("BackupFinish"), 1);
    }
}

TEST_F(FileCopyTest, LinksSwappedIntoTheSourceWhileCopyingAreNeverFollowed) {
    const fs::path outside = tmp / "outside";
    for (const char* name : {"a", "b", "c", "f"})
        writeFile(outside / name, std::string("outside ") + name);
    for (const char* name : {"a", "b", "c"})
        writeFile(src() / "dir" / name, std::string("inside ") + name);
    writeFile(src() / "f", "inside f");
    const auto roots = dests(2);
    bool folderSwapped = false;
    // Acts on the message that announces a file, thus between its choice and the reading of its
    // content. The file f is replaced by a link at that moment, and the folder once, when the
    // first file inside it is announced.
    recorder.onEvent = [&](const Notification& n) {
        const std::string text = n.value<std::string>("MessageInfo").value_or("");
        if (text == "Duplicating " + (src() / "f").string()) {
            fs::remove(src() / "f");
            fs::create_symlink(outside / "f", src() / "f");
        } else if (!folderSwapped && text.starts_with("Duplicating " + (src() / "dir/").string())) {
            folderSwapped = true;
            // The folder is moved aside and a link to the outside takes its name. A copy that
            // opened each file by its full path would from now on read the outside files.
            fs::rename(src() / "dir", src() / "dir.moved");
            fs::create_symlink(outside, src() / "dir");
        }
    };

    run({(src() / "f").string(), (src() / "dir").string()}, roots, 4);

    ASSERT_TRUE(folderSwapped);
    for (const auto& root : roots) {
        EXPECT_FALSE(fs::exists(fs::path(root) / "f"));
        // The folder's files still arrive with their own content: the engine goes on in the folder
        // it had opened, wherever its name now leads. The swapped f has no such way and fails as
        // unreadable.
        for (const char* name : {"a", "b", "c"})
            EXPECT_EQ(readFile(fs::path(root) / "dir" / name), std::string("inside ") + name);
    }
    const auto counts = engine.counts();
    EXPECT_EQ(counts.filesCopied, 3);
    EXPECT_EQ(counts.readFailures, 1);
}

namespace {
// Makes depth nested folders under base, each named like "folder-007-of-a-deep-tree", with a file in the
// deepest; returns the path (longer than the system's path limit for a deep enough tree).
std::string makeDeepTree(const fs::path& base, int depth, const std::string& leafContent) {
    fs::create_directories(base);
    // The tree is built step by step from an open folder, because the full path soon grows longer
    // than a single system call accepts. Each level is made and opened relative to the handle of
    // the one above.
    int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY);
    std::string path = base.string();
    for (int level = 0; level < depth && fd >= 0; ++level) {
        char name[64];
        std::snprintf(name, sizeof name, "folder-%03d-of-a-deep-tree", level);
        ::mkdirat(fd, name, 0755);
        const int next = ::openat(fd, name, O_RDONLY | O_DIRECTORY);
        ::close(fd);
        // Only the handle of the current level stays open. If a level cannot be opened, the handle
        // is negative and the loop ends, while the path returned is shorter than asked for.
        fd = next;
        path += std::string("/") + name;
    }
    if (fd >= 0) {
        const int file = ::openat(fd, "leaf.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (file >= 0) {
            (void)::write(file, leafContent.data(), leafContent.size());
            ::close(file);
        }
        ::close(fd);
    }
    return path;
}

// The content of the leaf of a tree made by makeDeepTree, read one folder at a time; empty when missing.
std::string readDeepLeaf(const fs::path& base, int depth) {
    // The counterpart of makeDeepTree, with the same depth and the same names. A missing level
    // ends the walk with a negative handle, and the result is then the empty text.
    int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY);
    for (int level = 0; level < depth && fd >= 0; ++level) {
        char name[64];
        std::snprintf(name, sizeof name, "folder-%03d-of-a-deep-tree", level);
        const int next = ::openat(fd, name, O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = next;
    }
    std::string content;
    const int file = fd >= 0 ? ::openat(fd, "leaf.txt", O_RDONLY) : -1;
    char buffer[256];
    // Reads until the end or an error. With no open file the condition is false from the start, so
    // read() is not called on a bad handle.
    for (ssize_t n; file >= 0 && (n = ::read(file, buffer, sizeof buffer)) > 0;)
        content.append(buffer, static_cast<std::size_t>(n));
    if (file >= 0)
        ::close(file);
    if (fd >= 0)
        ::close(fd);
    return content;
}

// The folder handle of the iteration is itself listed, so the count is one higher than what is
// open before and after.
int openHandles() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

// Runs body in a child process whose soft limit of open handles is limit more than it has open; the
// child's exit status (body's result) is returned.
int inChildWithHandleLimit(int extraHandles, const std::function<int()>& body) {
    const pid_t pid = ::fork();
    // Only the child gets the lower limit. It leaves with _exit, so the destructors of the fixture
    // do not run there and cannot remove the tree the parent still needs. Checks made in the child
    // do not reach the parent, which is why body has to put its verdict into the number it
    // returns.
    if (pid == 0) {
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        // Lowers the soft limit only, counted from the handles open at this moment, so the room
        // left does not depend on how the test program was started.
        limit.rlim_cur = static_cast<rlim_t>(openHandles() + extraHandles);
        ::setrlimit(RLIMIT_NOFILE, &limit);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // 200 stands for a child that did not end by itself, for example one killed by a signal, and
    // differs from the small numbers the bodies return.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
}
} // namespace

TEST_F(FileCopyTest, DeepTreeCopiesWholeUnderALowHandleLimitAndPastThePathLimit) {
    constexpr int depth = 400;
    // Thousands of folders are made and removed: on a tmpfs where one can be had, off the disk.
    TmpfsMount fast(tmp.path(), "size=64m");
    const std::string leaf = makeDeepTree(src(), depth, "leaf");
    // Each level adds a slash and 25 characters, so 400 levels add 10400, well beyond the limit of
    // 4096 for one path.
    ASSERT_GT(leaf.size(), 4096u);
    writeFile(src() / "top", "top");
    const auto roots = dests(4);

    // 200 spare handles are fewer than the 400 levels, so a copy that kept one handle open for
    // each level, in the source or on one of the four roots, would run out on the way down.
    const int status = inChildWithHandleLimit(200, [&] {
        run({src().string()}, roots, 2);
        const auto counts = engine.counts();
        return counts.filesCopied == 2 && counts.filesFailed == 0 ? 0 : 1;
    });

    EXPECT_EQ(status, 0);
    // Read by the parent after the child has ended, since the copies are on disk while the child's
    // counters are gone with it.
    for (const auto& root : roots) {
        EXPECT_EQ(readDeepLeaf(root, depth), "leaf") << root;
        EXPECT_EQ(readFile(fs::path(root) / "top"), "top");
    }
}

TEST_F(FileCopyTest, RunningOutOfHandlesIsReportedAsSuch) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' runtime opens handles of its own once the limit is reached";
#endif
    makeDeepTree(src(), 3, "leaf");
    const auto roots = dests(4);

    // Six spare handles are too few for a source and four destinations with their folders, so the
    // limit is hit during the run.
    const int status = inChildWithHandleLimit(6, [&] {
        run({src().string()}, roots, 1);
        for (const auto& message : recorder.messages()) {
            // Looks for the system's own words for EMFILE, so that the user learns about the limit
            // and not merely that a file failed.
            if (message.find(std::strerror(EMFILE)) != std::string::npos)
                return engine.counts().filesFailed > 0 ? 0 : 2;
        }
        return 1;
    });

    EXPECT_EQ(status, 0) << "1: no message names the handle limit; 2: nothing counted as failed";
}

TEST_F(FileCopyTest, DestinationWhoseFlushFailsTakesBackTheFilesCopiedThere) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a loop-mounted file system needs root";
    const auto roots = dests(2);
    // The second root is a file system of its own inside an image file, so it can be made to fail
    // without touching the disk of the test.
    LoopMount disk(tmp / "disk.img", roots[1], 32);
    ASSERT_TRUE(disk.mounted());
    std::vector<std::string> chosen;
    for (int i = 0; i < 20; ++i) {
        writeFile(src() / ("file" + std::to_string(i)), pattern(4096, i));
        chosen.push_back((src() / ("file" + std::to_string(i))).string());
    }
    writeFile(src() / "last", "last");
    chosen.push_back((src() / "last").string());
    recorder.onEvent = [&](const Notification& n) {
        // The disk dies after twenty files were written to it and before the run ends.
        if (n.value<std::string>("MessageInfo") == "Duplicating " + (src() / "last").string()) {
            EXPECT_TRUE(disk.shutDown());
        }
    };

    run(chosen, roots, 21);

    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE(hasContent(fs::path(roots[0]) / ("file" + std::to_string(i)), pattern(4096, i)));
    const auto counts = engine.counts();
    // The count goes back from twenty to none. Files that had been taken as copied lose that state
    // when one of their destinations cannot confirm them at the end, and the last file fails as
    // well.
    EXPECT_EQ(counts.filesCopied, 0);
    EXPECT_EQ(counts.filesFailed, 21);
    EXPECT_EQ(counts.unsavedDestinations, 2u);
    // The twenty files copied before the disk died are whole on the first root, and this counter
    // keeps that apart from files that are nowhere.
    EXPECT_EQ(counts.filesSavedElsewhere, 20);
    long flushFailures = 0;
    for (const auto& m : recorder.messages())
        flushFailures += m.starts_with("Destination " + roots[1] + " could not save its files");
    EXPECT_EQ(flushFailures, 1);
    EXPECT_EQ(recorder.count("BackupFinish"), 1);
}

TEST_F(FileCopyTest, TemporaryFilesOfRunsThatDiedAreRemovedFromTheFoldersWritten) {
    // The child ends at once and is waited for, so its number belongs to no process any more.
    // Without the wait it would remain as a zombie and could still pass for a running one.
    const pid_t dead = ::fork();
    if (dead == 0)
        ::_exit(0);
    ::waitpid(dead, nullptr, 0);
    const std::string ofDead = ".ulvane-" + std::to_string(dead) + "-3.part";
    // Each of these names misses one condition for removal: the process with number 1 is running,
    // the next number is the test's own, the third has a further ending, the fourth has no number
    // where one belongs, and the last lacks the prefix.
    const std::vector<std::string> kept{".ulvane-1-0.part",                                  // still running
                                        ".ulvane-" + std::to_string(::getpid()) + "-7.part", // this process
                                        ".ulvane-" + std::to_string(dead) + "-3.part.keep",
                                        ".ulvane-x-1.part", "notes.part"};
    writeFile(src() / "sub/file", "new");
    writeFile(src() / "single", "single");
    const auto roots = dests(1);
    for (const char* folder : {"", "sub"}) {
        writeFile(fs::path(roots[0]) / folder / ofDead, "left over");
        for (const auto& name : kept)
            writeFile(fs::path(roots[0]) / folder / name, "keep");
    }
    fs::create_directories(fs::path(roots[0]) / "other");
    // Has the right name and a dead owner, but lies in a folder that gets no file in this run. It
    // must stay, as only folders written to are cleaned up.
    writeFile(fs::path(roots[0]) / "other" / ofDead, "in a folder this run does not write");

    run({(src() / "sub").string(), (src() / "single").string()}, roots, 2);

    for (const char* folder : {"", "sub"}) {
        const fs::path where = fs::path(roots[0]) / folder;
        EXPECT_FALSE(fs::exists(where / ofDead)) << where;
        for (const auto& name : kept)
            EXPECT_TRUE(fs::exists(where / name)) << where / name;
        EXPECT_EQ(recorder.countMessage("Removed " + (where / ofDead).lexically_normal().string() +
                                        ", left by a copy that did not end"),
                  1);
    }
    EXPECT_TRUE(fs::exists(fs::path(roots[0]) / "other" / ofDead));
    EXPECT_EQ(readFile(fs::path(roots[0]) / "sub/file"), "new");
}

namespace {
// A disk that fails on demand, played through the engine's read and write calls: reads of files whose
// path ends with failingSource fail with EIO after the first chunk; writes to files under
// faultyDestination fail with EIO, or take at most a few bytes at a time.
struct PlayedFaults {
    // These are static because the replaced calls have the plain form of read and write, with no
    // room for an object. They are therefore shared by the whole process and have to be reset
    // after use.
    static inline std::string failingSource;
    static inline std::string faultyDestination;
    static inline bool shortWrites = false;
    static inline std::atomic<int> reads{0};

    // Finds the name behind a handle through /proc. For a file without a name the text still
    // begins with its folder, so the comparison with a destination root also works for copies not
    // yet named.
    static std::string pathOf(int fd) {
        std::error_code error;
        return fs::read_symlink("/proc/self/fd/" + std::to_string(fd), error).string();
    }
    static ssize_t read(int fd, void* buffer, std::size_t size) {
        // The order of the conditions matters: the counter is raised only for the chosen file. Its
        // first read sees 0 and goes through, the second sees 1 and fails, so the copy breaks off
        // after it has begun.
        if (!failingSource.empty() && pathOf(fd).ends_with(failingSource) && reads++ > 0) {
            errno = EIO;
            return -1;
        }
        return ::read(fd, buffer, size);
    }
    static ssize_t write(int fd, const void* buffer, std::size_t size) {
        if (!faultyDestination.empty() && pathOf(fd).starts_with(faultyDestination + "/")) {
            // Passes at most 1000 bytes on and returns the true count, as a short write does. A
            // caller has to carry on with the rest: a chunk of 1 MiB takes 1049 calls, the last
            // one with 576 bytes.
            if (shortWrites)
                return ::write(fd, buffer, std::min<std::size_t>(size, 1000));
            errno = EIO;
            return -1;
        }
        return ::write(fd, buffer, size);
    }
};

class PlayedFaultsInstalled {
public:
    PlayedFaultsInstalled() {
        // Starts from the real calls and exchanges two of them, so everything else the engine does
        // through the table stays as it is.
        FileIo::Calls calls = FileIo::systemCalls();
        calls.read = PlayedFaults::read;
        calls.write = PlayedFaults::write;
        FileIo::setCalls(calls);
    }
    ~PlayedFaultsInstalled() {
        // Puts the real calls back first and then clears the settings, so the next block in the
        // same test begins without any fault and with the read counter at 0.
        FileIo::setCalls(FileIo::systemCalls());
        PlayedFaults::failingSource.clear();
        PlayedFaults::faultyDestination.clear();
        PlayedFaults::shortWrites = false;
        PlayedFaults::reads = 0;
    }
};
} // namespace

TEST_F(FileCopyTest, ReadAndWriteErrorsFailOnlyWhatTheyTouch) {
    const auto data = pattern(3 * MiB + 5, 11);
    writeFile(src() / "data.bin", data);
    writeFile(src() / "other", "other");
    const auto roots = dests(2);
    const std::string file = (src() / "data.bin").string();

    {
        SCOPED_TRACE("the source fails to read");
        PlayedFaultsInstalled faults;
        // The path ends this way only in the source; the copies lie under d1 and d2 and are not
        // affected.
        PlayedFaults::failingSource = "/src/data.bin";
        run({file, (src() / "other").string()}, roots, 2);
        for (const auto& root : roots) {
            EXPECT_FALSE(fs::exists(fs::path(root) / "data.bin"));
            EXPECT_EQ(readFile(fs::path(root) / "other"), "other");
        }
        const auto counts = engine.counts();
        EXPECT_EQ(counts.readFailures, 1);
        EXPECT_EQ(counts.filesCopied, 1);
    }
    {
        SCOPED_TRACE("one destination fails to write");
        PlayedFaultsInstalled faults;
        PlayedFaults::faultyDestination = roots[1];
        const std::string failed = "Can`t Duplicate " + file + " to ";
        // The recorder collects over all three blocks, and the first one already posted a failure
        // of this file for both roots. Only the difference belongs to this run.
        const long before[2] = {recorder.countMessage(failed + roots[0]),
                                recorder.countMessage(failed + roots[1])};
        run({file}, roots, 1);
        EXPECT_TRUE(hasContent(fs::path(roots[0]) / "data.bin", data));
        EXPECT_FALSE(fs::exists(fs::path(roots[1]) / "data.bin"));
        EXPECT_TRUE(temporaryFiles(roots[1]).empty());
        EXPECT_EQ(recorder.countMessage(failed + roots[0]), before[0]);
        EXPECT_EQ(recorder.countMessage(failed + roots[1]), before[1] + 1);
        // The counters, unlike the recorded messages, start again with each run, so they are
        // compared directly.
        const auto counts = engine.counts();
        EXPECT_EQ(counts.writeFailures, 1);
        EXPECT_EQ(counts.filesFailed, 1);
    }
    {
        SCOPED_TRACE("one destination takes short writes");
        PlayedFaultsInstalled faults;
        PlayedFaults::faultyDestination = roots[1];
        PlayedFaults::shortWrites = true;
        // The first root still has the copy of the block before. Removing it makes sure that the
        // content checked below was written by this run.
        fs::remove(fs::path(roots[0]) / "data.bin");
        run({file}, roots, 1);
        for (const auto& root : roots)
            EXPECT_TRUE(hasContent(fs::path(root) / "data.bin", data));
        EXPECT_EQ(engine.counts().filesCopied, 1);
    }
}

namespace {
// Counts the reads of one source file through the engine's table of calls.
struct CountedReads {
    static inline std::string source;
    static inline std::atomic<int> reads{0};
    static ssize_t read(int fd, void* buffer, std::size_t size) {
        // Compares the full path, so reads of the copies, which verification also makes, are not
        // counted.
        if (PlayedFaults::pathOf(fd) == source)
            ++reads;
        return ::read(fd, buffer, size);
    }
};
} // namespace

TEST_F(FileCopyTest, ContentIsReadUntilAReadFindsTheEndWhateverLengthTheFileReports) {
    const auto roots = dests(2);
    engine.setBVerifyFiles(true);
    {
        SCOPED_TRACE("2.5 MiB: three chunks and an empty read");
        writeFile(src() / "big.bin", pattern(5 * MiB / 2, 7));
        CountedReads::source = (src() / "big.bin").string();
        CountedReads::reads = 0;
        FileIo::Calls calls = FileIo::systemCalls();
        calls.read = CountedReads::read;
        FileIo::setCalls(calls);
        run({CountedReads::source}, roots, 1);
        FileIo::setCalls(FileIo::systemCalls());
        // Two full chunks, one half chunk and the read that returns nothing make four.
        // Verification is switched on, so the number also shows that checking the copies causes no
        // further read of the source.
        EXPECT_EQ(CountedReads::reads, 4);
        EXPECT_EQ(engine.counts().filesCopied, 1);
    }
    {
        SCOPED_TRACE("a pseudo file that reports 0 bytes and holds 37");
        const fs::path bootId = "/proc/sys/kernel/random/boot_id";
        // The kernel makes up the content when it is read: 36 characters and a line feed, while
        // the size reported is 0. An engine that trusted the size would take it for an empty file.
        const std::string content = readFile(bootId);
        ASSERT_EQ(statOf(bootId).st_size, 0);
        ASSERT_EQ(content.size(), 37u);
        // Set up by hand because run() uses the fixture's own source folder as the root, and this
        // file lies elsewhere.
        engine.SetBackupDiskValue({bootId.string()}, bootId.parent_path().string(), roots);
        engine.setTotalFiles(1);
        engine.StartBackup();
        for (const auto& root : roots)
            EXPECT_EQ(readFile(fs::path(root) / "boot_id"), content);
        EXPECT_EQ(engine.counts().filesCopied, 1);
        EXPECT_EQ(engine.counts().verifyFailures, 0);
        // The recorder holds both blocks: one success for the big file and one for this one.
        EXPECT_EQ(recorder.countMessage("Verifying File ... Succeeded"), 2);
    }
}

TEST_F(FileCopyTest, WritesThatFailWhenTheCopyIsClosedFailItOnThatDestinationAndLeaveNoCopy) {
    // Mounts made from here on stay inside this namespace and do not reach the rest of the system.
    PrivateMountNamespace isolated;
    if (isolated.unusable())
        GTEST_SKIP() << *isolated.unusable();
    const auto roots = dests(2);
    FaultFs faulty(tmp / "backing", roots[1]);
    if (faulty.unusable())
        GTEST_SKIP() << *faulty.unusable();
    // The file system takes every write, keeps none and says so only at close.
    faulty.faults.dropWrites = true;
    faulty.faults.failFlush = true;
    writeFile(src() / "a.txt", "alpha");
    writeFile(src() / "sub" / "b.bin", pattern(3 * MiB / 2, 5));
    // Both passes must end alike. Without verification nothing reads the copy again, so the error
    // given at close is the only sign that the content was lost.
    for (const bool verify : {false, true}) {
        SCOPED_TRACE(verify ? "verified" : "not verified");
        // Messages of the first pass are still in the record when the second begins, so one more
        // than before is expected and not exactly one.
        const long before =
            recorder.countMessage("Can`t Duplicate " + (src() / "a.txt").string() + " to " + roots[1]);
        engine.setBVerifyFiles(verify);
        run({src().string()}, roots, 2);

        for (const char* file : {"a.txt", "sub/b.bin"}) {
            EXPECT_EQ(readFile(fs::path(roots[0]) / file), readFile(src() / file));
            EXPECT_FALSE(fs::exists(fs::path(roots[1]) / file)) << file;
        }
        EXPECT_TRUE(temporaryFiles(roots[1]).empty());
        EXPECT_TRUE(temporaryFiles(fs::path(roots[1]) / "sub").empty());
        EXPECT_EQ(recorder.countMessage("Can`t Duplicate " + (src() / "a.txt").string() + " to " + roots[1]),
                  before + 1);
        const auto counts = engine.counts();
        // Both files are whole on the first root, yet neither reached the second, so none counts
        // as copied.
        EXPECT_EQ(counts.filesCopied, 0);
        EXPECT_EQ(counts.filesFailed, 2);
        EXPECT_EQ(counts.writeFailures, 2);
    }
}

TEST_F(FileCopyTest, NamesADiskTakesForOneKeepTheFirstCopyAndFailTheSecondThere) {
    if (::geteuid() != 0 || ::access("/dev/fuse", R_OK | W_OK) != 0 ||
        ::access("/usr/sbin/mount.exfat-fuse", X_OK) != 0 || ::access("/usr/sbin/mkfs.exfat", X_OK) != 0)
        GTEST_SKIP() << "an exFAT disk of the test's own needs root, /dev/fuse, exfat-fuse and exfatprogs";
    PrivateMountNamespace isolated;
    if (isolated.unusable())
        GTEST_SKIP() << *isolated.unusable();
    LoopDisk disk(tmp / "exfat.img", 32);
    if (disk.unusable())
        GTEST_SKIP() << *disk.unusable();
    // Checked before the next step, because formatting destroys whatever the node holds.
    ASSERT_TRUE(disk.ours());
    ASSERT_EQ(runChildProcess("/usr/sbin/mkfs.exfat", {disk.node()}).exitStatus, 0);
    const auto roots = dests(2);
    ASSERT_EQ(runChildProcess("/usr/sbin/mount.exfat-fuse", {disk.node(), roots[1]}).exitStatus, 0);
    // Each pair differs in case only, once at the top and once in a folder. The two contents
    // differ in length and in their last bytes, so it can be seen which one a name holds.
    const std::vector<std::pair<std::string, std::string>> pairs{{"IMG.JPG", "img.jpg"},
                                                                 {"sub/README", "sub/readme"}};
    for (const auto& [upper, lower] : pairs) {
        writeFile(src() / upper, pattern(3000, 1) + upper);
        writeFile(src() / lower, pattern(2000, 2) + lower);
    }
    // The second run finds the first run's copies there before it: those are replaced as before.
    for (const bool verify : {false, true}) {
        SCOPED_TRACE(verify ? "verified, over the first run's copies" : "not verified");
        // The recorder keeps the messages of both passes; the first ones are cut off below so that
        // each pass is judged alone.
        const long before = recorder.messages().size();
        engine.setBVerifyFiles(verify);
        run({src().string()}, roots, 4);

        std::vector<std::string> messages = recorder.messages();
        messages.erase(messages.begin(), messages.begin() + before);
        for (const auto& [upper, lower] : pairs) {
            for (const auto& name : {upper, lower})
                EXPECT_EQ(readFile(fs::path(roots[0]) / name), readFile(src() / name));
            // Whichever came second is told, and the one there is the first, whole.
            const auto told = [&](const std::string& second, const std::string& first) {
                const std::string text = roots[1] + "/" + second + " has the same name as " + roots[1] + "/" +
                                         first +
                                         " on this disk, which does not tell upper and lower case apart";
                return std::count(messages.begin(), messages.end(), text);
            };
            // The order in which a folder is listed is not fixed, so the test finds out from the
            // message which of the two came second and expects the other one's content on the
            // disk.
            const bool lowerSecond = told(lower, upper) == 1;
            EXPECT_EQ(told(lower, upper) + told(upper, lower), 1) << upper;
            const std::string& first = lowerSecond ? upper : lower;
            const std::string& second = lowerSecond ? lower : upper;
            EXPECT_EQ(readFile(fs::path(roots[1]) / first), readFile(src() / first));
            EXPECT_EQ(std::count(messages.begin(), messages.end(),
                                 "Can`t Duplicate " + (src() / second).string() + " to " + roots[1]),
                      1);
        }
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(roots[1]))
            names.push_back(fs::relative(entry.path(), roots[1]).string());
        // Taken from a listing and not from lookups, since on this disk both spellings would find
        // the same file.
        EXPECT_EQ(names.size(), 3u); // one of each pair and the folder
        const auto counts = engine.counts();
        // One file of each pair arrives on both roots, and the other fails on the second root: two
        // copied and two failed out of four.
        EXPECT_EQ(counts.filesCopied, 2);
        EXPECT_EQ(counts.filesFailed, 2);
    }
    ::umount2(roots[1].c_str(), 0);
}

namespace {
// An access ACL in the kernel's form: the owner rw-, a named user rw-, the owning group r--, mask rw-,
// others r--.
std::string aclWithNamedUser(std::uint32_t user) {
    std::string acl;
    // Appends one entry of 8 bytes: the tag, the permissions and the id. With the version of 4
    // bytes in front, the five entries make 44 bytes. The numbers are copied as they lie in
    // memory, which matches the kernel's little-endian form on a little-endian machine.
    const auto add = [&](std::uint16_t tag, std::uint16_t permissions, std::uint32_t id) {
        acl.append(reinterpret_cast<const char*>(&tag), 2);
        acl.append(reinterpret_cast<const char*>(&permissions), 2);
        acl.append(reinterpret_cast<const char*>(&id), 4);
    };
    const std::uint32_t version = 2;
    acl.append(reinterpret_cast<const char*>(&version), 4);
    // Fills the id of entries that belong to no particular user or group; here only the second
    // entry names one.
    const std::uint32_t none = 0xffffffff;
    add(0x01, 6, none);
    add(0x02, 6, user);
    add(0x04, 4, none);
    add(0x10, 6, none);
    add(0x20, 4, none);
    return acl;
}

std::string attribute(const fs::path& file, const char* name) {
    std::string value(4096, '\0');
    // Gives the empty text when the attribute is missing, cannot be read or is larger than the
    // 4096 bytes offered. A comparison with the expected value then fails instead of the call
    // throwing.
    const ssize_t n = ::getxattr(file.c_str(), name, value.data(), value.size());
    return n < 0 ? std::string() : value.substr(0, static_cast<std::size_t>(n));
}
} // namespace

TEST_F(FileCopyTest, AclsAndExtendedAttributesArriveOrTheOwningGroupKeepsItsOwnBits) {
    PrivateMountNamespace isolated;
    if (isolated.unusable())
        GTEST_SKIP() << *isolated.unusable();
    const auto roots = dests(2);
    FaultFs withoutAttributes(tmp / "backing", roots[1]);
    if (withoutAttributes.unusable())
        GTEST_SKIP() << *withoutAttributes.unusable();
    const std::string acl = aclWithNamedUser(65534);
    for (const char* name : {"a", "b"}) {
        writeFile(src() / name, name);
        if (::setxattr((src() / name).c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0 ||
            ::setxattr((src() / name).c_str(), "user.note", "kept", 4, 0) != 0)
            GTEST_SKIP() << "the source's file system takes no ACL or user attributes";
        // With an access ACL present the group bits of the mode show the mask, rw-, and not what
        // the owning group may do, which is r--.
        ASSERT_EQ(statOf(src() / name).st_mode & 0777, 0664u); // the group bits are the mask
    }
    for (const bool verify : {false, true}) {
        SCOPED_TRACE(verify ? "verified" : "not verified");
        // A center, recorder and copier for each pass, so that the note is counted from zero and
        // the second pass has to tell it again.
        EventCenter events;
        EventRecorder seen(events);
        FileCopy copier(events, settings());
        copier.setBVerifyFiles(verify);
        copier.SetBackupDiskValue({src().string()}, src().string(), roots);
        copier.setTotalFiles(2);
        copier.StartBackup();

        for (const char* name : {"a", "b"}) {
            EXPECT_EQ(attribute(fs::path(roots[0]) / name, "system.posix_acl_access"), acl) << name;
            EXPECT_EQ(attribute(fs::path(roots[0]) / name, "user.note"), "kept") << name;
            EXPECT_EQ(statOf(fs::path(roots[0]) / name).st_mode & 0777, 0664u) << name;
            // Without the ACL the mask has lost its meaning. Taking 0664 over as it stands would
            // let the owning group write, which the source does not allow, so the copy gets the
            // group's own r-- and ends as 0644.
            EXPECT_EQ(statOf(fs::path(roots[1]) / name).st_mode & 0777, 0644u) << name;
        }
        const std::string note = " cannot keep extended attributes or access control lists; its copies have "
                                 "the owning group's own permissions";
        // Told once for the destination, although both files lost their attributes there.
        EXPECT_EQ(seen.countMessage("Destination " + roots[1] + note), 1);
        EXPECT_EQ(seen.countMessage("Destination " + roots[0] + note), 0);
        EXPECT_EQ(copier.counts().filesCopied, 2);
    }
}

TEST_F(FileCopyTest, AListingThatBreaksOffCopiesWhatItListedAndCountsTheRestOfTheFolder) {
    PrivateMountNamespace isolated;
    if (isolated.unusable())
        GTEST_SKIP() << *isolated.unusable();
    const fs::path backing = tmp / "backing";
    for (int n = 0; n < 6; ++n)
        writeFile(backing / ("f" + std::to_string(n)), std::to_string(n));
    FaultFs source(backing, tmp / "source");
    if (source.unusable())
        GTEST_SKIP() << *source.unusable();
    // The listing gives two of the six entries and then an error. Which two is not known, so the
    // checks below compare whatever names arrived with the files behind the mount.
    source.faults.listingBreaksAfter = 2;
    const auto roots = dests(2);
    const std::string root = (tmp / "source").string();
    engine.SetBackupDiskValue({root}, root, roots);
    engine.setTotalFiles(6);
    engine.StartBackup();

    for (const auto& destination : roots) {
        std::size_t copied = 0;
        for (const auto& entry : fs::directory_iterator(destination)) {
            EXPECT_EQ(readFile(entry.path()), readFile(backing / entry.path().filename()));
            ++copied;
        }
        EXPECT_EQ(copied, 2u);
        // The failure is reported under the folder's own path, once for each destination, since
        // the names of the missing files were never learned.
        EXPECT_EQ(recorder.countMessage("Can`t Duplicate " + root + " to " + destination), 1);
    }
    EXPECT_EQ(recorder.countMessage("The listing of " + root +
                                    " failed after 2 entries (Input/output error): the rest of the folder is "
                                    "not copied, how many entries it holds is unknown"),
              1);
    const auto counts = engine.counts();
    EXPECT_EQ(counts.filesCopied, 2);
    // The folder counts as one failed item. The four files that were not listed cannot be counted,
    // and the total of 6 given before the run does not change that.
    EXPECT_EQ(counts.filesFailed, 1);
    EXPECT_EQ(counts.readFailures, 1);
    EXPECT_EQ(recorder.count("BackupFinish"), 1);
}
