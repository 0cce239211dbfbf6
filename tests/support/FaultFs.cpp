// Passes each file system request on to a backing folder, except where the test has switched on a
// fault. The constructor mounts the file system and starts a thread that runs the FUSE loop; the
// loop calls the handlers below, which find their FaultFs through the FUSE context. Open files
// carry the backing descriptor in fi->fh from create or open until release. The faults are atomics
// read while a request is handled, so the test can change them while mounted. The version macro
// must stand before the FUSE header, which chooses its interface by it.
#define FUSE_USE_VERSION 31
#include "FaultFs.h"

#include <fuse3/fuse.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {
FaultFs& served() {
    return *static_cast<FaultFs*>(fuse_get_context()->private_data);
}
// FUSE paths start with '/', so "/a.txt" over the backing folder "/tmp/b" becomes "/tmp/b/a.txt".
std::string backed(const char* path) {
    return served().backingPath(path);
}
// Turns the -1 and errno of a system call into the negative error number FUSE expects.
int result(int r) {
    return r < 0 ? -errno : 0;
}

// With an open handle the descriptor is asked, which still works after the file was renamed or
// unlinked. By path, lstat describes a link itself, as the kernel follows links on its own.
int getattr(const char* path, struct stat* st, fuse_file_info* fi) {
    return result(fi ? ::fstat(static_cast<int>(fi->fh), st) : ::lstat(backed(path).c_str(), st));
}
int readdir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t offset, fuse_file_info*,
            fuse_readdir_flags) {
    DIR* dir = ::opendir(backed(path).c_str());
    if (!dir)
        return -errno;
    // Read once, so that a change by the test cannot take effect in the middle of a call.
    const int breaksAfter = served().faults.listingBreaksAfter;
    off_t index = 0;
    bool filled = false;
    int outcome = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        // Each call opens the folder anew and skips the entries already delivered; offset is the
        // index passed to fill with the last of them. This relies on the backing folder keeping
        // its order between calls.
        if (index++ < offset)
            continue;
        // With a limit of 2 and five entries, the first call fills two and returns 0; the next
        // starts at offset 2, meets the third with nothing filled and returns -EIO. A folder of
        // two entries ends normally.
        if (breaksAfter >= 0 && index > breaksAfter) {
            // What was filled reaches the reader; the next call fails.
            outcome = filled ? 0 : -EIO;
            break;
        }
        struct stat st {};
        st.st_ino = entry->d_ino;
        st.st_mode = static_cast<mode_t>(DTTOIF(entry->d_type));
        // Non-zero means the buffer is full and this entry was not taken; the next call begins
        // with it.
        if (fill(buffer, entry->d_name, &st, index, static_cast<fuse_fill_dir_flags>(0)) != 0)
            break;
        filled = true;
    }
    ::closedir(dir);
    return outcome;
}
int mkdir(const char* path, mode_t mode) {
    return result(::mkdir(backed(path).c_str(), mode));
}
int rmdir(const char* path) {
    return result(::rmdir(backed(path).c_str()));
}
int unlink(const char* path) {
    return result(::unlink(backed(path).c_str()));
}
int rename(const char* from, const char* to, unsigned int flags) {
    // The flags are handed on, so a rename that must not replace its target is decided by the
    // backing file system.
    return result(::renameat2(AT_FDCWD, backed(from).c_str(), AT_FDCWD, backed(to).c_str(), flags));
}
int chmod(const char* path, mode_t mode, fuse_file_info* fi) {
    return result(fi ? ::fchmod(static_cast<int>(fi->fh), mode) : ::chmod(backed(path).c_str(), mode));
}
int chown(const char* path, uid_t uid, gid_t gid, fuse_file_info* fi) {
    return result(fi ? ::fchown(static_cast<int>(fi->fh), uid, gid)
                     : ::lchown(backed(path).c_str(), uid, gid));
}
int truncate(const char* path, off_t size, fuse_file_info* fi) {
    return result(fi ? ::ftruncate(static_cast<int>(fi->fh), size) : ::truncate(backed(path).c_str(), size));
}
int utimens(const char* path, const struct timespec times[2], fuse_file_info* fi) {
    return result(fi ? ::futimens(static_cast<int>(fi->fh), times)
                     : ::utimensat(AT_FDCWD, backed(path).c_str(), times, AT_SYMLINK_NOFOLLOW));
}
int create(const char* path, mode_t mode, fuse_file_info* fi) {
    // The kernel passes reads of a direct handle on as they come, which the backing file would refuse.
    const int fd = ::open(backed(path).c_str(), (fi->flags & ~O_DIRECT) | O_CLOEXEC, mode);
    if (fd < 0)
        return -errno;
    fi->fh = static_cast<std::uint64_t>(fd);
    return 0;
}
// The kernel deals with creation itself before it sends an open, so the mode of 0 is not used.
int open(const char* path, fuse_file_info* fi) {
    return create(path, 0, fi);
}
int read(const char*, char* buffer, std::size_t size, off_t offset, fuse_file_info* fi) {
    const ssize_t n = ::pread(static_cast<int>(fi->fh), buffer, size, offset);
    return n < 0 ? -errno : static_cast<int>(n);
}
int write(const char*, const char* buffer, std::size_t size, off_t offset, fuse_file_info* fi) {
    // The full size is reported, so the writer sees success while the backing file stays as it
    // was.
    if (served().faults.dropWrites)
        return static_cast<int>(size);
    const ssize_t n = ::pwrite(static_cast<int>(fi->fh), buffer, size, offset);
    return n < 0 ? -errno : static_cast<int>(n);
}
// Runs on each close of a descriptor, and its error is what close returns. The data written before
// has already reached the backing file.
int flush(const char*, fuse_file_info*) {
    return served().faults.failFlush ? -EIO : 0;
}
// Comes once per open, after the last descriptor is gone, so the backing descriptor is closed here
// and not in flush.
int release(const char*, fuse_file_info* fi) {
    ::close(static_cast<int>(fi->fh));
    return 0;
}
int fsync(const char*, int, fuse_file_info* fi) {
    return result(::fsync(static_cast<int>(fi->fh)));
}
int statfs(const char* path, struct statvfs* st) {
    return result(::statvfs(backed(path).c_str(), st));
}
void* init(fuse_conn_info*, fuse_config* config) {
    // Nothing cached in the kernel: every question reaches the backing folder, as the faults do.
    config->attr_timeout = 0;
    config->entry_timeout = 0;
    config->negative_timeout = 0;
    // Passes on the inode numbers of the backing files instead of numbers made up by the library.
    config->use_ino = 1;
    // The library replaces private_data with this result, so served() depends on the same pointer
    // coming back.
    return fuse_get_context()->private_data;
}

fuse_operations operations() {
    // Handlers not set below stay null, and the library answers for them without reaching the
    // backing folder.
    fuse_operations ops{};
    ops.getattr = getattr;
    ops.readdir = readdir;
    ops.mkdir = mkdir;
    ops.rmdir = rmdir;
    ops.unlink = unlink;
    ops.rename = rename;
    ops.chmod = chmod;
    ops.chown = chown;
    ops.truncate = truncate;
    ops.utimens = utimens;
    ops.create = create;
    ops.open = open;
    ops.read = read;
    ops.write = write;
    ops.flush = flush;
    ops.release = release;
    ops.fsync = fsync;
    ops.statfs = statfs;
    ops.init = init;
    return ops;
}
} // namespace

FaultFs::FaultFs(const std::filesystem::path& backing, const std::filesystem::path& mountPoint)
    : backing_(backing), mountPoint_(mountPoint) {
    if (::geteuid() != 0 || ::access("/dev/fuse", R_OK | W_OK) != 0) {
        unusable_ = "a FUSE file system of the test's own needs root and /dev/fuse";
        return;
    }
    std::filesystem::create_directories(backing);
    std::filesystem::create_directories(mountPoint);
    const fuse_operations ops = operations();
    char name[] = "ulvane-faultfs";
    char* argv[] = {name, nullptr};
    fuse_args args = FUSE_ARGS_INIT(1, argv);
    fuse_ = fuse_new(&args, &ops, sizeof ops, this);
    fuse_opt_free_args(&args); // fuse_new may have added to them
    if (!fuse_ || fuse_mount(fuse_, mountPoint.c_str()) != 0) {
        unusable_ = "the FUSE file system could not be mounted";
        return;
    }
    mounted_ = true;
    // Started last, once the mount stands; after an earlier return there is no thread to join.
    server_ = std::thread([this] { fuse_loop(fuse_); });
}

FaultFs::~FaultFs() {
    // Unmounting ends the connection, and with it the server's loop; the library closes its handle of
    // the connection only once the loop has returned.
    if (mounted_ && ::umount2(mountPoint_.c_str(), 0) != 0)
        ::umount2(mountPoint_.c_str(), MNT_DETACH);
    // A file still open under the mount point keeps the connection alive after a lazy unmount, and
    // this join waits for it. Tests must close their files first.
    if (server_.joinable())
        server_.join();
    if (mounted_)
        fuse_unmount(fuse_);
    if (fuse_)
        fuse_destroy(fuse_);
}
