#include "FileCopyRun.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "EventCenter/EventCenter.h"
#include "FileCopy/ReadBackBatch.h"
#include "FileCopy/SourcePrefetch.h"
#include "FileCopy/WriteBehind.h"
#include "OutlineViewController/ItemAttributes.h"
#include "System/Diagnostics.h"
#include "System/TextEncoding.h"

namespace {
// Direct I/O wants buffers aligned to the device's logical block; 4096 covers every common device.
constexpr std::size_t kBufferAlignment = 4096;

std::string shown(const std::string& path) {
    return TextEncoding::escapedForDisplay(path);
}

bool writeAll(int fd, const unsigned char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Reads until size bytes or the end of the file; -1 on an error.
ssize_t readFull(int fd, unsigned char* data, std::size_t size) {
    std::size_t total = 0;
    while (total < size) {
        const ssize_t n = ::read(fd, data + total, size - total);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            break;
        total += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(total);
}

// A destination file opened for reading back is taken from the disk, not from the page cache. Direct I/O
// is used where the file system offers it: the kernel first writes the file's dirty pages out and then
// reads the device, without the journal commit a full sync of every file would cost. Where it is refused
// (tmpfs, some network file systems) the file is synced and its cached pages dropped instead.
void dropCachedPages(int fd) {
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
}

// The copy's handle and its length, or -1.
int openForReadingBack(int dirFd, const std::string& name, off_t& length) {
    const int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    int fd = ::openat(dirFd, name.c_str(), flags | O_DIRECT);
    if (fd < 0 && errno == EINVAL) {
        fd = ::openat(dirFd, name.c_str(), flags);
        if (fd >= 0)
            dropCachedPages(fd);
    }
    if (fd < 0)
        return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    length = st.st_size;
    return fd;
}

// Completes a read back the batch left short of the source's chunk (or that direct I/O refused) at
// offset; the bytes go after those already read. Returns the total, or -1.
ssize_t completeReadBack(const ReadBackBatch::Read& read, std::size_t size) {
    std::size_t total = read.result > 0 ? static_cast<std::size_t>(read.result) : 0;
    if (read.result < 0 && read.error != EINVAL)
        return -1;
    ReadBackBatch::Read rest{read.fd, read.buffer + total, size - total,
                             read.offset + static_cast<off_t>(total)};
    ReadBackBatch::readSequentially(rest);
    if (rest.result < 0 && rest.error == EINVAL) {
        // A direct read refused at an unaligned tail: go on without direct I/O, from the disk all the same.
        const int flags = ::fcntl(read.fd, F_GETFL);
        if (flags < 0 || ::fcntl(read.fd, F_SETFL, flags & ~O_DIRECT) != 0)
            return -1;
        dropCachedPages(read.fd);
        ReadBackBatch::readSequentially(rest);
    }
    return rest.result < 0 ? -1 : static_cast<ssize_t>(total + static_cast<std::size_t>(rest.result));
}

// Read-ahead only pays where there is more than one chunk to read; for a smaller file the hint would be
// one more system call per file.
void adviseSequential(int fd, const struct stat& st) {
    if (st.st_size > static_cast<off_t>(FileCopyRun::kChunkSize))
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
}

// A folder made to hold a file gets the file's permission bits made usable for a folder: the owner may
// always enter and write, and whoever may read may also search.
mode_t folderModeFor(const struct stat& attributes, bool attributesOfFile) {
    const mode_t mode = attributes.st_mode & 07777;
    if (!attributesOfFile)
        return mode;
    return (mode & 0777) | S_IRWXU | ((mode & 0444) >> 2);
}

void setOwner(int fd, const struct stat& attributes) {
    // Only the superuser may give files away; a refused change of owner is not an error of the copy.
    if (::fchown(fd, attributes.st_uid, attributes.st_gid) != 0 && errno != EPERM)
        ::fchown(fd, static_cast<uid_t>(-1), attributes.st_gid);
}

void setTimes(int fd, const struct stat& attributes) {
    const struct timespec times[2] = {attributes.st_atim, attributes.st_mtim};
    ::futimens(fd, times);
}

void closeFd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Opens a source file for reading, or gives -1 with the diagnostic line. Opened without blocking and
// checked afterwards, so that a FIFO or device swapped in for the file is never read.
int openRegularSource(const std::string& source, struct stat& attributes) {
    const int in = ::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (in < 0 || ::fstat(in, &attributes) != 0 || !S_ISREG(attributes.st_mode)) {
        Diagnostics::log("Open of " + shown(source) + " for reading failed");
        if (in >= 0)
            ::close(in);
        return -1;
    }
    return in;
}

void splitLast(const std::string& relative, std::string& parent, std::string& name) {
    const auto slash = relative.rfind('/');
    if (slash == std::string::npos) {
        parent.clear();
        name = relative;
    } else {
        parent = relative.substr(0, slash);
        name = relative.substr(slash + 1);
    }
}
} // namespace

struct FileCopyRun::Root {
    std::string path;
    int fd = -1;
    dev_t device = 0;
    ino_t inode = 0;
    bool lost = false;
    bool unnamedFiles = true; // the file system can make files without a name (O_TMPFILE)
};

// Where a file goes on one destination: an open folder (not owned) and the file's name in it.
struct FileCopyRun::Target {
    int dirFd = -1; // -1 when the folder is not available on this destination
    std::string name;
};

// An open destination folder whose contents are being copied; owns its handle.
struct FileCopyRun::FolderTarget {
    int fd = -1;
    std::string path;
    bool created = false;

    FolderTarget() = default;
    FolderTarget(const FolderTarget&) = delete;
    FolderTarget& operator=(const FolderTarget&) = delete;
    ~FolderTarget() { closeFd(fd); }
};

struct FileCopyRun::Writer {
    std::size_t root = 0;
    int dirFd = -1;
    int fd = -1;
    std::string temporaryName;
    std::string name;
    bool ok = false;
};

FileCopyRun::FileCopyRun(EventCenter& center, const MachineSettings& settings, FileCopyJob job,
                         const std::atomic<bool>& verifyFiles, std::shared_ptr<FileCopyRunState> state,
                         std::stop_token stop)
    : center_(center), settings_(settings), job_(std::move(job)), verifyFiles_(verifyFiles),
      state_(std::move(state)), stop_(std::move(stop)),
      writeBehind_(std::make_unique<WriteBehind>(job_.DesFileArray.size())), processId_(::getpid()) {
    buffer_ = static_cast<unsigned char*>(std::aligned_alloc(kBufferAlignment, kChunkSize));
    // One read-back buffer per destination: every destination's chunk is read at the same time.
    verifyBuffer_ = static_cast<unsigned char*>(std::aligned_alloc(
        kBufferAlignment, kChunkSize * std::max<std::size_t>(job_.DesFileArray.size(), 1)));
    if (!buffer_ || !verifyBuffer_)
        std::abort();
}

FileCopyRun::~FileCopyRun() {
    for (auto& writer : writers_)
        discardWriter(writer);
    for (auto& root : roots_)
        closeFd(root.fd);
    std::free(buffer_);
    std::free(verifyBuffer_);
}

bool FileCopyRun::isSkipFile(const std::string& path, const MachineSettings& settings, bool bHiddenFiles) {
    struct stat st;
    const bool known = ::lstat(path.c_str(), &st) == 0;
    return isSkipFile(path, known ? &st : nullptr, settings, bHiddenFiles);
}

bool FileCopyRun::isSkipFile(const std::string& path, const struct stat* attributes,
                             const MachineSettings& settings, bool bHiddenFiles) {
    if (attributes && S_ISLNK(attributes->st_mode))
        return true;
    // Left out as the file list leaves it out, so that the list's count and the copy agree.
    if (attributes && !bHiddenFiles && path.find(".band") == std::string::npos && isExtensionHidden(path))
        return true;
    const std::string home = settings.homeFolder();
    if (path == home + "/Library" || path == home + "/Public")
        return true;
    for (const char* part : {"System Volume Information", "Temporary Items", "Network Trash Folder"}) {
        if (path.find(part) != std::string::npos)
            return true;
    }
    return false;
}

void FileCopyRun::openRoots() {
    if (rootsOpened_)
        return;
    rootsOpened_ = true;
    for (const auto& path : job_.DesFileArray) {
        Root root;
        root.path = path;
        root.fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        struct stat st;
        if (root.fd >= 0 && ::fstat(root.fd, &st) == 0) {
            root.device = st.st_dev;
            root.inode = st.st_ino;
        } else {
            root.lost = true;
            postMessage("Destination " + shown(path) + " cannot be opened; it is left out of this run");
        }
        roots_.push_back(std::move(root));
    }
}

bool FileCopyRun::stopRequested() {
    if (!stopped_ && stop_.stop_requested())
        stopped_ = true;
    return stopped_;
}

void FileCopyRun::post(const std::string& name, const NotificationUserInfo& userInfo) {
    std::lock_guard gate(state_->postGate);
    if (stop_.stop_requested())
        return;
    center_.postNotificationName(name, userInfo);
}

void FileCopyRun::postMessage(const std::string& text) {
    post("FileCopyMessage", {{"MessageInfo", text}});
}

void FileCopyRun::postFileProgress(float percent) {
    post("FileProgress", {{"FileProgress", percent}});
}

void FileCopyRun::postTotalProgress(float fraction) {
    post("TotalProgress", {{"TotalProrgress", fraction}});
}

bool FileCopyRun::rootStillMounted(std::size_t i) const {
    struct stat st;
    return ::stat(roots_[i].path.c_str(), &st) == 0 && st.st_dev == roots_[i].device &&
           st.st_ino == roots_[i].inode;
}

void FileCopyRun::checkRoot(std::size_t i) {
    if (roots_[i].lost || rootStillMounted(i))
        return;
    roots_[i].lost = true;
    const std::string text =
        "Destination " + shown(roots_[i].path) + " is gone; it is left out for the rest of the run";
    Diagnostics::log(text);
    postMessage(text);
}

void FileCopyRun::reportDestination(const std::string& source, std::size_t i,
                                    std::atomic<std::int64_t>& count) {
    ++count;
    if (roots_[i].lost)
        return;
    postMessage("Can`t Duplicate " + shown(source) + " to " + shown(roots_[i].path));
    checkRoot(i);
}

void FileCopyRun::reportReadFailure(const std::string& source) {
    ++state_->readFailures;
    ++state_->filesFailed;
    for (std::size_t i = 0; i < roots_.size(); ++i) {
        if (!roots_[i].lost)
            postMessage("Can`t Duplicate " + shown(source) + " to " + shown(roots_[i].path));
    }
}

bool FileCopyRun::relativeToRoot(std::size_t i, const std::string& path, std::string& relative) const {
    if (i >= roots_.size())
        return false;
    const std::string& root = roots_[i].path;
    if (path.compare(0, root.size(), root) != 0 ||
        (path.size() > root.size() && path[root.size()] != '/' && !root.ends_with('/'))) {
        Diagnostics::log(shown(path) + " is not inside the destination " + shown(root));
        return false;
    }
    relative = path.substr(root.size());
    return true;
}

int FileCopyRun::openChildFolder(int parent, const std::string& name, const std::string& path,
                                 const struct stat* attributes, bool attributesOfFile, bool* created) {
    constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    if (created)
        *created = false;
    int fd = ::openat(parent, name.c_str(), flags);
    if (fd >= 0)
        return fd;
    if (errno == ENOENT && attributes) {
        const bool made = ::mkdirat(parent, name.c_str(), S_IRWXU) == 0;
        if (made || errno == EEXIST)
            fd = ::openat(parent, name.c_str(), flags);
        if (fd >= 0) {
            if (made) {
                setOwner(fd, *attributes);
                // Writable and searchable by us until its contents are in; the folder's own bits follow.
                ::fchmod(fd, folderModeFor(*attributes, attributesOfFile) | S_IRWXU);
                if (created)
                    *created = true;
            }
            return fd;
        }
    } else if (errno == ELOOP || errno == ENOTDIR) {
        struct stat st;
        if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
            Diagnostics::log(shown(path) + " is a symbolic link; nothing is written through it");
    }
    return -1;
}

int FileCopyRun::openFolderUnderRoot(std::size_t i, const std::string& relative,
                                     const struct stat* attributes, bool attributesOfFile, bool* created) {
    if (created)
        *created = false;
    if (i >= roots_.size() || roots_[i].lost)
        return -1;
    int current = ::fcntl(roots_[i].fd, F_DUPFD_CLOEXEC, 0);
    std::string path = roots_[i].path;
    std::size_t start = 0;
    while (current >= 0 && start <= relative.size()) {
        auto end = relative.find('/', start);
        if (end == std::string::npos)
            end = relative.size();
        const std::string component = relative.substr(start, end - start);
        start = end + 1;
        if (component.empty() || component == ".")
            continue;
        path += "/" + component;
        if (component == "..") {
            Diagnostics::log(shown(path) + " leaves its destination; nothing is written there");
            closeFd(current);
            break;
        }
        const int next = openChildFolder(current, component, path, attributes, attributesOfFile, created);
        closeFd(current);
        current = next;
    }
    if (current < 0)
        Diagnostics::log("Create " + shown(roots_[i].path + relative) + " Folder Fail ");
    return current;
}

void FileCopyRun::createFileFolder(const std::string& folder, const struct stat& attributes) {
    openRoots();
    std::size_t best = roots_.size();
    std::string relative;
    for (std::size_t i = 0; i < roots_.size(); ++i) {
        const std::string& root = roots_[i].path;
        const bool inside =
            folder.compare(0, root.size(), root) == 0 &&
            (folder.size() == root.size() || folder[root.size()] == '/' || root.ends_with('/'));
        if (inside && (best == roots_.size() || root.size() > roots_[best].path.size()))
            best = i;
    }
    if (best == roots_.size() || !relativeToRoot(best, folder, relative)) {
        Diagnostics::log("Create " + shown(folder) + " Folder Fail ");
        return;
    }
    bool created = false;
    int fd = openFolderUnderRoot(best, relative, &attributes, !S_ISDIR(attributes.st_mode), &created);
    if (fd >= 0 && created && S_ISDIR(attributes.st_mode)) {
        ::fchmod(fd, attributes.st_mode & 07777);
        setTimes(fd, attributes);
    }
    closeFd(fd);
}

void FileCopyRun::finishFolders(const std::vector<FolderTarget>& folders, const struct stat& attributes) {
    for (const auto& folder : folders) {
        if (folder.fd >= 0 && folder.created) {
            ::fchmod(folder.fd, attributes.st_mode & 07777);
            setTimes(folder.fd, attributes);
        }
    }
}

void FileCopyRun::StartBackup() {
    if (stopRequested())
        return;
    openRoots();
    const std::string& sourceRoot = job_.SrcDiskPath;
    for (const auto& chosen : job_.SrcFileArray) {
        if (stopped_)
            return;
        const bool inside = chosen.compare(0, sourceRoot.size(), sourceRoot) == 0 &&
                            (chosen.size() == sourceRoot.size() || chosen[sourceRoot.size()] == '/' ||
                             sourceRoot.ends_with('/'));
        if (!inside) {
            Diagnostics::log(shown(chosen) + " is not inside the source " + shown(sourceRoot));
            reportReadFailure(chosen);
            continue;
        }
        const std::string relative = chosen.substr(sourceRoot.size());
        struct stat st;
        if (::stat(chosen.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            std::vector<FolderTarget> folders(roots_.size());
            for (std::size_t i = 0; i < roots_.size(); ++i) {
                folders[i].path = roots_[i].path + relative;
                // The source root gets no folder of its own: its contents go straight into the roots.
                if (chosen == sourceRoot)
                    folders[i].fd = roots_[i].lost ? -1 : ::fcntl(roots_[i].fd, F_DUPFD_CLOEXEC, 0);
                else
                    folders[i].fd = openFolderUnderRoot(i, relative, &st, false, &folders[i].created);
            }
            copyFolderContents(chosen, folders);
            if (stopped_)
                return;
            finishFolders(folders, st);
        } else {
            std::vector<std::string> outArray;
            for (const auto& root : roots_)
                outArray.push_back(root.path + relative);
            FileCopyOutArray(chosen, outArray);
        }
    }
    if (stopped_)
        return;
    postTotalProgress(1.0f);
    CleanDiskValue();
    post("BackupFinish", {});
}

void FileCopyRun::CleanDiskValue() {
    const bool hidden = job_.bHiddenFiles;
    job_ = FileCopyJob{};
    job_.bHiddenFiles = hidden;
}

std::vector<FileCopyRun::Target> FileCopyRun::targetsFor(const std::vector<std::string>& outArray,
                                                         const struct stat* attributes) {
    std::vector<Target> targets(roots_.size());
    for (std::size_t i = 0; i < roots_.size() && i < outArray.size(); ++i) {
        std::string relative, parent;
        if (!relativeToRoot(i, outArray[i], relative))
            continue;
        splitLast(relative, parent, targets[i].name);
        if (targets[i].name.empty() || targets[i].name == "." || targets[i].name == "..")
            continue;
        targets[i].dirFd = openFolderUnderRoot(i, parent, attributes, true);
    }
    return targets;
}

void FileCopyRun::closeTargets(std::vector<Target>& targets) {
    for (auto& target : targets)
        closeFd(target.dirFd);
}

int FileCopyRun::FileCopyOutArray(const std::string& source, const std::vector<std::string>& outArray) {
    openRoots();
    struct stat st;
    const bool exists = ::stat(source.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        std::vector<FolderTarget> folders(roots_.size());
        for (std::size_t i = 0; i < roots_.size() && i < outArray.size(); ++i) {
            std::string relative;
            folders[i].path = outArray[i];
            if (relativeToRoot(i, outArray[i], relative))
                folders[i].fd = openFolderUnderRoot(i, relative, &st, false, &folders[i].created);
        }
        copyFolderContents(source, folders);
        if (!stopped_)
            finishFolders(folders, st);
        return 1;
    }
    // A file's missing folders get the file's attributes; a source that is gone has none to give.
    auto targets = targetsFor(outArray, exists ? &st : nullptr);
    const int result = copyFile(source, exists ? &st : nullptr, targets);
    closeTargets(targets);
    return result;
}

void FileCopyRun::copyFolderContents(const std::string& source, std::vector<FolderTarget>& folders) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(source.c_str());
    if (!dir) {
        Diagnostics::log("Open of " + shown(source) + " for reading failed");
        reportReadFailure(source);
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    ::closedir(dir);

    std::vector<Target> targets(folders.size());
    SourcePrefetch prefetch(source);
    for (std::size_t index = 0; index < names.size(); ++index) {
        if (stopped_)
            return;
        const std::string& name = names[index];
        prefetch.before(names, index);
        const std::string child = source + "/" + name;
        struct stat st;
        const bool exists = ::lstat(child.c_str(), &st) == 0;
        if (isSkipFile(child, exists ? &st : nullptr, settings_, job_.bHiddenFiles))
            continue;
        if (exists && S_ISDIR(st.st_mode)) {
            std::vector<FolderTarget> children(folders.size());
            for (std::size_t i = 0; i < folders.size(); ++i) {
                children[i].path = folders[i].path + "/" + name;
                if (folders[i].fd < 0)
                    continue;
                children[i].fd =
                    openChildFolder(folders[i].fd, name, children[i].path, &st, false, &children[i].created);
                if (children[i].fd < 0)
                    Diagnostics::log("Create " + shown(children[i].path) + " Folder Fail ");
            }
            copyFolderContents(child, children);
            if (stopped_)
                return;
            finishFolders(children, st);
        } else {
            for (std::size_t i = 0; i < folders.size(); ++i)
                targets[i] = Target{folders[i].fd, name};
            copyFile(child, exists ? &st : nullptr, targets);
        }
    }
}

std::string FileCopyRun::nextTemporaryName() {
    char name[64];
    std::snprintf(name, sizeof name, ".ulvane-%ld-%llu.part", static_cast<long>(processId_),
                  temporaryCounter_++);
    return name;
}

bool FileCopyRun::createTemporary(Writer& writer, mode_t mode) {
    // An unnamed file in the destination folder: it gets its name only once it is whole, and it leaves
    // nothing behind when the run stops, fails or dies.
    Root& root = roots_[writer.root];
    if (root.unnamedFiles) {
        writer.fd = ::openat(writer.dirFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode & 0777);
        if (writer.fd >= 0)
            return true;
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return false;
        root.unnamedFiles = false;
    }
    // Where the file system has no unnamed files: a name of our own, created exclusively so that
    // nothing already there (a file, a planted link) is ever opened.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = nextTemporaryName();
        writer.fd = ::openat(writer.dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                             mode & 0777);
        if (writer.fd >= 0) {
            writer.temporaryName = name;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

bool FileCopyRun::nameUnnamed(Writer& writer, const std::string& name) {
    if (::linkat(writer.fd, "", writer.dirFd, name.c_str(), AT_EMPTY_PATH) == 0)
        return true;
    // Linking a handle directly needs a capability; the handle's entry in /proc does not.
    if (errno != EPERM && errno != ENOENT)
        return false;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", writer.fd);
    return ::linkat(AT_FDCWD, path, writer.dirFd, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

void FileCopyRun::discardWriter(Writer& writer) {
    if (writer.fd >= 0) {
        ::close(writer.fd);
        writer.fd = -1;
    }
    if (!writer.temporaryName.empty()) {
        ::unlinkat(writer.dirFd, writer.temporaryName.c_str(), 0);
        writer.temporaryName.clear();
    }
    writer.ok = false;
}

bool FileCopyRun::finishWriter(Writer& writer, const struct stat& attributes) {
    // The file was created with the source's permission bits, less what the creation mask or a default
    // ACL took away; owner and bits are only changed where they differ, since each change costs about
    // as much as the write of a small file.
    struct stat created;
    if (::fstat(writer.fd, &created) != 0)
        return false;
    if (created.st_uid != attributes.st_uid || created.st_gid != attributes.st_gid)
        setOwner(writer.fd, attributes);
    const mode_t wanted = attributes.st_mode & 07777;
    if (((created.st_mode & 07777) != wanted || (wanted & 07000)) && ::fchmod(writer.fd, wanted) != 0)
        return false;
    const struct timespec times[2] = {attributes.st_atim, attributes.st_mtim};
    if (::futimens(writer.fd, times) != 0)
        return false;
    // A volume that went away while the file was written may still take writes on its detached tree.
    if (!rootStillMounted(writer.root))
        return false;
    const char* to = writer.name.c_str();
    const bool unnamed = writer.temporaryName.empty();
    const bool placed = unnamed ? nameUnnamed(writer, writer.name)
                                : ::renameat2(writer.dirFd, writer.temporaryName.c_str(), writer.dirFd, to,
                                              RENAME_NOREPLACE) == 0;
    if (!placed) {
        if (errno != EEXIST && (unnamed || (errno != EINVAL && errno != ENOSYS)))
            return false;
        struct stat existing;
        if (::fstatat(writer.dirFd, to, &existing, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISLNK(existing.st_mode)) {
                Diagnostics::log(shown(roots_[writer.root].path) + ": " + shown(writer.name) +
                                 " is a symbolic link; nothing is written through it");
                return false;
            }
            if (S_ISDIR(existing.st_mode))
                return false;
        }
        // An earlier file is replaced whole: the new one takes a name of its own first.
        for (int attempt = 0; unnamed && writer.temporaryName.empty() && attempt < 100; ++attempt) {
            const std::string name = nextTemporaryName();
            if (nameUnnamed(writer, name))
                writer.temporaryName = name;
            else if (errno != EEXIST)
                return false;
        }
        if (writer.temporaryName.empty() ||
            ::renameat(writer.dirFd, writer.temporaryName.c_str(), writer.dirFd, to) != 0)
            return false;
    }
    writer.temporaryName.clear();
    return true;
}

int FileCopyRun::copyFile(const std::string& source, const struct stat* known,
                          const std::vector<Target>& targets) {
    postMessage("Duplicating " + shown(source));
    // FIFOs, sockets and devices are never opened: opening one could block or have effects of its own.
    if (known && !S_ISREG(known->st_mode)) {
        Diagnostics::log("Open of " + shown(source) + " for reading failed: not a regular file");
        reportReadFailure(source);
        return -1;
    }
    struct stat st;
    const int in = openRegularSource(source, st);
    if (in < 0) {
        reportReadFailure(source);
        return -1;
    }

    ++job_.indexOfBackup;
    state_->indexOfBackup.store(job_.indexOfBackup);
    postTotalProgress(job_.totalFiles > 0
                          ? static_cast<float>(job_.indexOfBackup) / static_cast<float>(job_.totalFiles)
                          : 0.0f);

    bool fileFailed = false;
    writers_.clear();
    for (std::size_t i = 0; i < targets.size(); ++i) {
        if (roots_[i].lost || targets[i].dirFd < 0) {
            reportDestination(source, i, state_->createFailures);
            fileFailed = true;
            continue;
        }
        Writer writer;
        writer.root = i;
        writer.dirFd = targets[i].dirFd;
        writer.name = targets[i].name;
        if (!createTemporary(writer, st.st_mode)) {
            reportDestination(source, i, state_->createFailures);
            fileFailed = true;
            continue;
        }
        writer.ok = true;
        writers_.push_back(std::move(writer));
    }

    adviseSequential(in, st);
    const auto length = static_cast<float>(st.st_size);
    std::int64_t done = 0;
    for (;;) {
        if (stopRequested()) {
            for (auto& writer : writers_)
                discardWriter(writer);
            ::close(in);
            return 1;
        }
        const ssize_t n = readFull(in, buffer_, kChunkSize);
        if (n < 0) {
            Diagnostics::log("Read of " + shown(source) + " failed: " + std::strerror(errno));
            for (auto& writer : writers_)
                discardWriter(writer);
            ::close(in);
            reportReadFailure(source);
            return -1;
        }
        if (n == 0)
            break;
        state_->bytesProcessed.fetch_add(n, std::memory_order_relaxed);
        for (auto& writer : writers_) {
            if (writer.ok && !writeAll(writer.fd, buffer_, static_cast<std::size_t>(n))) {
                discardWriter(writer);
                reportDestination(source, writer.root, state_->writeFailures);
                fileFailed = true;
            } else if (writer.ok) {
                writeBehind_->start(writer.root, writer.fd, done, n);
            }
        }
        done += n;
        postFileProgress(length > 0 ? static_cast<float>(done) / length * 100.0f : 100.0f);
        if (static_cast<std::size_t>(n) < kChunkSize)
            break; // readFull stops short only at the end of the file
    }

    const bool verifying = verifyFiles_.load(std::memory_order_relaxed);
    for (auto& writer : writers_) {
        if (!writer.ok)
            continue;
        if (!finishWriter(writer, st)) {
            discardWriter(writer);
            reportDestination(source, writer.root, state_->writeFailures);
            fileFailed = true;
        } else if (verifying) {
            // Start every destination's write-back now, so that the disks work side by side while the
            // read-back waits for one after the other.
            ::sync_file_range(writer.fd, 0, 0, SYNC_FILE_RANGE_WRITE);
        }
        closeFd(writer.fd);
    }
    ::close(in);

    const bool anyWritten =
        std::any_of(writers_.begin(), writers_.end(), [](const Writer& w) { return w.ok; });
    if (anyWritten && verifying) {
        std::vector<Target> written(targets.size());
        for (const auto& writer : writers_) {
            if (writer.ok)
                written[writer.root] = Target{writer.dirFd, writer.name};
        }
        bool verifyFailed = false;
        compareFile(source, written, false, verifyFailed);
        if (stopped_)
            return 1;
        fileFailed = fileFailed || verifyFailed;
    }
    if (fileFailed)
        ++state_->filesFailed;
    else
        ++state_->filesCopied;
    return 1;
}

int FileCopyRun::FileCompare(const std::string& source, const std::vector<std::string>& outArray) {
    openRoots();
    auto targets = targetsFor(outArray, nullptr);
    bool anyFailed = false;
    const int result = compareFile(source, targets, true, anyFailed);
    closeTargets(targets);
    return result;
}

int FileCopyRun::compareFile(const std::string& source, const std::vector<Target>& targets,
                             bool missingIsFailure, bool& anyFailed) {
    postMessage("Verifying File ...");
    std::vector<int> readers(targets.size(), -1);
    std::vector<off_t> lengths(targets.size(), 0);
    std::vector<bool> failed(targets.size(), false);
    const auto fail = [&](std::size_t i) {
        if (!failed[i]) {
            failed[i] = true;
            ++state_->verifyFailures;
        }
        anyFailed = true;
        postMessage("Verifying File ... Failed");
    };
    const auto closeAll = [&] {
        for (auto& fd : readers)
            closeFd(fd);
    };

    struct stat st;
    const int in = openRegularSource(source, st);
    if (in < 0) {
        // Nothing could be compared, so nothing counts as verified.
        for (std::size_t i = 0; i < targets.size(); ++i) {
            if (targets[i].dirFd >= 0 || missingIsFailure) {
                failed[i] = true;
                ++state_->verifyFailures;
                anyFailed = true;
            }
        }
        if (anyFailed)
            postMessage("Verifying File ... Failed");
        return -1;
    }
    for (std::size_t i = 0; i < targets.size(); ++i) {
        if (targets[i].dirFd >= 0)
            readers[i] = openForReadingBack(targets[i].dirFd, targets[i].name, lengths[i]);
        if (readers[i] < 0 && (targets[i].dirFd >= 0 || missingIsFailure))
            fail(i);
    }

    if (!readBack_)
        readBack_ = std::make_unique<ReadBackBatch>(static_cast<unsigned>(readers.size()));
    std::vector<ReadBackBatch::Read> reads;
    adviseSequential(in, st);
    const auto length = static_cast<float>(st.st_size);
    std::int64_t done = 0;
    for (;;) {
        if (stopRequested()) {
            closeAll();
            ::close(in);
            return 1;
        }
        const ssize_t n = readFull(in, buffer_, kChunkSize);
        if (n < 0) {
            Diagnostics::log("Read of " + shown(source) + " failed: " + std::strerror(errno));
            for (std::size_t i = 0; i < readers.size(); ++i) {
                if (readers[i] >= 0)
                    fail(i);
            }
            break;
        }
        if (n == 0) {
            // The source ended on a chunk boundary (or is empty): a copy that goes on is told by its length,
            // without reading it once more.
            for (std::size_t i = 0; i < readers.size(); ++i) {
                if (readers[i] >= 0 && !failed[i] && lengths[i] != done)
                    fail(i);
            }
            break;
        }
        state_->bytesProcessed.fetch_add(n, std::memory_order_relaxed);
        reads.clear();
        for (std::size_t i = 0; i < readers.size(); ++i) {
            if (readers[i] >= 0)
                reads.push_back(
                    {readers[i], verifyBuffer_ + i * kChunkSize, kChunkSize, static_cast<off_t>(done)});
        }
        readBack_->run(reads);
        for (const auto& read : reads) {
            const auto i = static_cast<std::size_t>(read.buffer - verifyBuffer_) / kChunkSize;
            // The chunk is asked for whole, so a result short of the source's is an end or a refusal.
            const ssize_t m = read.result >= n ? read.result : completeReadBack(read, kChunkSize);
            if (m != n || std::memcmp(buffer_, read.buffer, static_cast<std::size_t>(n)) != 0)
                fail(i);
        }
        done += n;
        postFileProgress(length > 0 ? static_cast<float>(done) / length * 100.0f : 100.0f);
        if (static_cast<std::size_t>(n) < kChunkSize)
            break;
    }
    closeAll();
    ::close(in);
    if (!anyFailed)
        postMessage("Verifying File ... Succeeded");
    return 1;
}
