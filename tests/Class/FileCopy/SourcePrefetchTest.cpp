/*
 * Observes read-ahead from outside, by asking the kernel which pages of a file are resident before
 * and after a call to before(). Files are written and dropped from the page cache, a position in
 * the name list is announced, and the files ahead of it are then polled, as their pages may arrive
 * later. With a lane the work is queued, so the tests drain it before they look at the cache or
 * fetch entries with ready().
 */
#include "FileCopy/SourcePrefetch.h"
#include "FileCopy/TaskLane.h"
#include "System/FileHandle.h"

#include "TempDir.h"
#include "WaitFor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
constexpr std::size_t kFileSize = 65536;

// True when every page of the file is in the page cache.
bool cached(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    // Mapping reads no page by itself, so looking does not change the answer. The mapping outlives
    // the descriptor, and a failed open ends here as MAP_FAILED.
    void* map = ::mmap(nullptr, kFileSize, PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    const long page = ::sysconf(_SC_PAGESIZE);
    // One byte per page: 16 of them for 65536 bytes with 4096-byte pages.
    std::vector<unsigned char> resident(kFileSize / static_cast<std::size_t>(page));
    const bool known = map != MAP_FAILED && ::mincore(map, kFileSize, resident.data()) == 0;
    if (map != MAP_FAILED)
        ::munmap(map, kFileSize);
    // Starting from known makes a failed query count as not cached.
    bool all = known;
    for (const unsigned char r : resident)
        all = all && (r & 1);
    return all;
}

// Dirty pages survive POSIX_FADV_DONTNEED, hence the sync first. The advice may still have no
// effect, which is why callers check with cached(). Length 0 means up to the end of the file.
void dropFromCache(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

// count files named file0, file1, ... in dir, each asked out of the page cache.
std::vector<std::string> uncachedFiles(const TempDir& dir, int count) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        names.push_back("file" + std::to_string(i));
        writeFile(dir / names.back(), std::string(kFileSize, static_cast<char>('a' + i)));
    }
    for (const auto& name : names)
        dropFromCache(dir / name);
    return names;
}

// The number the kernel shows for the system call a thread is blocked in.
long blockedSystemCall(pid_t thread) {
    // For a running thread the file holds a word instead of a number and the extraction stores 0;
    // if the file cannot be opened, -1 stays. Neither equals SYS_openat.
    std::ifstream in("/proc/self/task/" + std::to_string(thread) + "/syscall");
    long number = -1;
    in >> number;
    return number;
}
} // namespace

TEST(SourcePrefetchTest, AsksForTheFilesAheadOfTheCurrentOneWithinItsWindow) {
    TempDir dir;
    // Twelve files are the current one, the eight of the window and three beyond it.
    const std::vector<std::string> names = uncachedFiles(dir, 12);
    if (cached(dir / names[0]))
        GTEST_SKIP() << "this file system keeps its files in memory";

    const FileHandle folder(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY));
    SourcePrefetch prefetch;
    prefetch.before(folder.get(), names, 0);
    for (int i = 1; i <= 8; ++i)
        EXPECT_TRUE(waitFor([&] { return cached(dir / names[i]); })) << names[i];
    // The current file is the copy's own to read, and nothing beyond the window is asked for.
    EXPECT_FALSE(cached(dir / names[0]));
    for (int i = 9; i < 12; ++i)
        EXPECT_FALSE(cached(dir / names[i])) << names[i];

    // From position 3 the window covers 4 to 11, so 9 to 11 are the new ones.
    prefetch.before(folder.get(), names, 3);
    for (int i = 9; i < 12; ++i)
        EXPECT_TRUE(waitFor([&] { return cached(dir / names[i]); })) << names[i];
}

TEST(SourcePrefetchTest, NeverOpensAFifoNorFollowsALink) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    writeFile(dir / "outside", std::string(kFileSize, 'o'));
    fs::create_symlink(dir / "outside", dir / "link");
    dropFromCache(dir / "outside");
    // Remembered rather than used to skip the test: the FIFO half holds even where files stay in
    // memory.
    const bool dropped = !cached(dir / "outside");

    // A writer blocked on the FIFO goes on as soon as anyone opens it for reading.
    std::atomic<pid_t> writerThread{0};
    std::atomic<bool> writerWentOn{false};
    std::thread writer([&] {
        writerThread = static_cast<pid_t>(::syscall(SYS_gettid));
        const int fd = ::open((dir / "pipe").c_str(), O_WRONLY | O_CLOEXEC);
        writerWentOn = true;
        ::close(fd);
    });
    // Without this wait the check below could pass merely because the writer had not reached its
    // open yet.
    ASSERT_TRUE(waitFor([&] { return writerThread != 0 && blockedSystemCall(writerThread) == SYS_openat; }));

    const std::vector<std::string> names{"current", "pipe", "link", "missing"};
    const FileHandle folder(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY));
    SourcePrefetch().before(folder.get(), names, 0);

    // The full 200 ms must pass without the writer moving, as an open of the FIFO might come late.
    EXPECT_FALSE(waitFor([&] { return writerWentOn.load(); }, std::chrono::milliseconds(200)));
    if (dropped) {
        EXPECT_FALSE(cached(dir / "outside"));
    }
    // Opening the read end lets the writer's open return; without it the join would hang.
    // O_NONBLOCK keeps this open from waiting in turn.
    const int reader = ::open((dir / "pipe").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    writer.join();
    ::close(reader);
}

TEST(SourcePrefetchTest, WithALaneAsksForHalfAWindowAtATime) {
    TempDir dir;
    const std::vector<std::string> names = uncachedFiles(dir, 16);
    if (cached(dir / names[0]))
        GTEST_SKIP() << "this file system keeps its files in memory";

    TaskLane lane;
    SourcePrefetch prefetch;
    {
        // The lane works on a handle of its own: the folder's may be closed at once.
        const FileHandle folder(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY));
        prefetch.before(folder.get(), names, 0, &lane);
    }
    // The folder handle is already closed here, while queued work may still have been waiting to
    // run.
    lane.drain();
    for (int i = 1; i <= 8; ++i)
        EXPECT_TRUE(waitFor([&] { return cached(dir / names[i]); })) << names[i];
    EXPECT_FALSE(cached(dir / names[0]));
    EXPECT_FALSE(cached(dir / names[9]));

    const FileHandle folder(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY));
    // More than half the window is still ahead: nothing new is asked for yet.
    prefetch.before(folder.get(), names, 3, &lane);
    // Draining first gives the negative check its meaning: no queued request can still be on its
    // way.
    lane.drain();
    EXPECT_FALSE(cached(dir / names[9]));
    // At position 3 files 4 to 8 were still ahead, five of a window of eight. At position 4 only 5
    // to 8 are left, exactly half, so the next four, 9 to 12, are asked for.
    prefetch.before(folder.get(), names, 4, &lane);
    lane.drain();
    for (int i = 9; i <= 12; ++i)
        EXPECT_TRUE(waitFor([&] { return cached(dir / names[i]); })) << names[i];
    EXPECT_FALSE(cached(dir / names[13]));
}

TEST(SourcePrefetchTest, WithALaneHandsOverWhatItFoundOfEachEntryAhead) {
    TempDir dir;
    writeFile(dir / "current", "c");
    writeFile(dir / "plain", "plain file");
    writeFile(dir / "left out", "skipped");
    writeFile(dir / "empty", "");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    fs::create_symlink(dir / "plain", dir / "link");
    fs::create_directory(dir / "folder");
    const std::vector<std::string> names{"current", "plain", "left out", "empty", "pipe", "link", "folder",
                                         "missing"};

    TaskLane lane;
    SourcePrefetch prefetch;
    std::vector<std::string> asked;
    const FileHandle folder(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY));
    // The callback gets the folder string joined with the entry's name, and returning true leaves
    // that entry unopened and marked as skipped. The list it fills is read only after the drain.
    prefetch.before(folder.get(), names, 0, &lane, dir.path().string(),
                    [&](const std::string& path, const struct stat*) {
                        asked.push_back(path);
                        return path.ends_with("/left out");
                    });
    lane.drain();

    // The current entry is the caller's own to look at.
    EXPECT_EQ(prefetch.ready(0, lane), nullptr);
    // EXPECT_NE does not stop the test, so callers assert the pointer before they use it.
    const auto entry = [&](std::size_t index) {
        SourcePrefetch::Entry* found = prefetch.ready(index, lane);
        EXPECT_NE(found, nullptr) << names[index];
        return found;
    };
    SourcePrefetch::Entry* plain = entry(1);
    ASSERT_TRUE(plain && plain->file.valid());
    EXPECT_EQ(plain->opened.st_size, 10);
    // The zeroed array is longer than the 10 bytes read, which leaves the text terminated for
    // EXPECT_STREQ.
    char bytes[16] = {};
    EXPECT_EQ(::read(plain->file.get(), bytes, sizeof bytes), 10);
    EXPECT_STREQ(bytes, "plain file");

    SourcePrefetch::Entry* leftOut = entry(2);
    ASSERT_TRUE(leftOut);
    EXPECT_TRUE(leftOut->skipped);
    EXPECT_FALSE(leftOut->file.valid());
    SourcePrefetch::Entry* empty = entry(3);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->file.valid());
    // Neither the FIFO, the link nor the folder is opened; what they are is told.
    for (const auto& [index, type] : std::vector<std::pair<std::size_t, mode_t>>{
             {4, S_IFIFO}, {5, S_IFLNK}, {6, S_IFDIR}}) {
        // The link reports S_IFLNK, its own type, although it points to a regular file.
        SourcePrefetch::Entry* found = entry(index);
        ASSERT_TRUE(found);
        EXPECT_TRUE(found->exists) << names[index];
        EXPECT_EQ(found->attributes.st_mode & S_IFMT, type) << names[index];
        EXPECT_FALSE(found->file.valid()) << names[index];
    }
    // A name that does not exist still yields an entry, so null is not the sign of a missing file.
    SourcePrefetch::Entry* missing = entry(7);
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->exists);
    // The first path asked about is the second name: the callback is not consulted for the current
    // entry.
    EXPECT_EQ(asked.front(), (dir / "plain").string());
}
