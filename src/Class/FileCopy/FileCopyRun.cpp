#include "FileCopyRun.h"

#include "FileCopy/FileCopy.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "EventCenter/EventCenter.h"
#include "OutlineViewController/ItemAttributes.h"
#include "System/Diagnostics.h"
#include "System/FileIo.h"
#include "System/TextEncoding.h"

namespace {
// Direct I/O wants buffers aligned to the device's logical block; 4096 covers every common device.
constexpr std::size_t kBufferAlignment = 4096;
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

std::string shown(const std::string& path) {
    return TextEncoding::escapedForDisplay(path);
}

bool isInside(const std::string& path, const std::string& folder) {
    return path.compare(0, folder.size(), folder) == 0 &&
           (path.size() == folder.size() || path[folder.size()] == '/' || folder.ends_with('/'));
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

bool sameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// A file truncated, grown or rewritten while it was read would give a copy of neither its old nor its new
// content: the bytes read must be the length it had when it was opened, and its length and times must
// not have moved since.
bool changedWhileRead(int fd, const struct stat& atOpen, std::int64_t bytesRead) {
    struct stat now;
    if (bytesRead != atOpen.st_size || ::fstat(fd, &now) != 0)
        return true;
    return now.st_size != atOpen.st_size || !sameTime(now.st_mtim, atOpen.st_mtim) ||
           !sameTime(now.st_ctim, atOpen.st_ctim);
}

bool outOfHandles(int error) {
    return error == EMFILE || error == ENFILE;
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

FileCopyRun::FileCopyRun(EventCenter& center, const MachineSettings& settings, FileCopyJob job,
                         const std::atomic<bool>& verifyFiles, std::shared_ptr<FileCopyRunState> state,
                         std::stop_token stop)
    : center_(center), settings_(settings), job_(std::move(job)), verifyFiles_(verifyFiles),
      state_(std::move(state)), stop_(std::move(stop)), sourceLane_(std::make_unique<TaskLane>()),
      spares_(job_.DesFileArray.size()), laneFolders_(job_.DesFileArray.size()) {
    buffer_ = static_cast<unsigned char*>(std::aligned_alloc(kBufferAlignment, kChunkSize));
    if (!buffer_)
        std::abort();
    for (std::size_t i = 0; i < job_.DesFileArray.size(); ++i)
        lanes_.push_back(std::make_unique<TaskLane>());
}

FileCopyRun::~FileCopyRun() {
    // Copies already whole still get their names, as they had before the next file was begun; after a
    // stop nothing more is posted.
    settleAll();
    sourceLane_.reset();
    lanes_.clear(); // the lanes end before the spares, writers and folders their tasks use
    spares_.clear();
    writers_.clear();
    std::free(buffer_);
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

bool FileCopyRun::skip(const std::string& path, const struct stat* attributes) {
    return isSkipFile(path, attributes, settings_, job_.bHiddenFiles);
}

void FileCopyRun::openRoots() {
    if (rootsOpened_)
        return;
    rootsOpened_ = true;
    for (const auto& path : job_.DesFileArray) {
        Root root;
        root.path = path;
        root.fd.reset(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat st;
        if (root.fd && ::fstat(root.fd.get(), &st) == 0) {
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
    // While copies wait for their names, what the next files post comes after those copies' outcome.
    if (!inFlight_.empty() && !postingOutcome_) {
        held_.push_back({name, userInfo});
        return;
    }
    postNow(name, userInfo);
}

void FileCopyRun::postNow(const std::string& name, const NotificationUserInfo& userInfo) {
    std::lock_guard gate(state_->postGate);
    if (stop_.stop_requested())
        return;
    center_.postNotificationName(name, userInfo);
}

void FileCopyRun::postMessage(const std::string& text) {
    post("FileCopyMessage", {{"MessageInfo", text}});
}

void FileCopyRun::postCopyFailure(const std::string& source, std::size_t i) {
    post("FileCopyMessage",
         {{"MessageInfo", "Can`t Duplicate " + shown(source) + " to " + shown(roots_[i].path)},
          {FileCopy::kMessageKindKey, std::string(FileCopy::kCopyFailureKind)}});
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
    postMessage("Destination " + shown(roots_[i].path) + " is gone; it is left out for the rest of the run");
}

void FileCopyRun::reportDestination(const std::string& source, std::size_t i,
                                    std::atomic<std::int64_t>& count) {
    ++count;
    if (roots_[i].lost)
        return;
    postCopyFailure(source, i);
    checkRoot(i);
}

void FileCopyRun::reportReadFailure(const std::string& source) {
    ++state_->readFailures;
    ++state_->filesFailed;
    for (std::size_t i = 0; i < roots_.size(); ++i) {
        if (!roots_[i].lost)
            postCopyFailure(source, i);
    }
}

void FileCopyRun::reportOpenFailure(const std::string& what, int error) {
    const std::string text = "Open of " + shown(what) + " failed: " + std::strerror(error);
    // Running out of handles is the machine's limit, not the file's fault: the user is told so.
    if (outOfHandles(error))
        postMessage(text);
    else
        Diagnostics::log(text);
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

FileHandle FileCopyRun::openChildFolder(int parent, const std::string& name, const std::string& path,
                                        const struct stat* attributes, bool attributesOfFile, bool* created) {
    if (created)
        *created = false;
    FileHandle fd(::openat(parent, name.c_str(), kFolderFlags));
    if (fd)
        return fd;
    if (errno == ENOENT && attributes) {
        const bool made = ::mkdirat(parent, name.c_str(), S_IRWXU) == 0;
        if (made || errno == EEXIST)
            fd.reset(::openat(parent, name.c_str(), kFolderFlags));
        if (fd) {
            if (made) {
                setOwner(fd.get(), *attributes);
                // Writable and searchable by us until its contents are in; the folder's own bits follow.
                ::fchmod(fd.get(), folderModeFor(*attributes, attributesOfFile) | S_IRWXU);
                if (created)
                    *created = true;
            }
            return fd;
        }
    } else if (errno == ELOOP || errno == ENOTDIR) {
        struct stat st;
        if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
            Diagnostics::log(shown(path) + " is a symbolic link; nothing is written through it");
    } else if (outOfHandles(errno)) {
        reportOpenFailure(path, errno);
    }
    return {};
}

FileHandle FileCopyRun::openFolderUnderRoot(std::size_t i, const std::string& relative,
                                            const struct stat* attributes, bool attributesOfFile,
                                            bool* created) {
    if (created)
        *created = false;
    if (i >= roots_.size() || roots_[i].lost)
        return {};
    FileHandle current(::fcntl(roots_[i].fd.get(), F_DUPFD_CLOEXEC, 0));
    if (!current)
        reportOpenFailure(roots_[i].path, errno);
    std::string path = roots_[i].path;
    std::size_t start = 0;
    while (current && start <= relative.size()) {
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
            current.reset();
            break;
        }
        current = openChildFolder(current.get(), component, path, attributes, attributesOfFile, created);
    }
    if (!current)
        Diagnostics::log("Create " + shown(roots_[i].path + relative) + " Folder Fail ");
    return current;
}

void FileCopyRun::createFileFolder(const std::string& folder, const struct stat& attributes) {
    openRoots();
    std::size_t best = roots_.size();
    std::string relative;
    for (std::size_t i = 0; i < roots_.size(); ++i) {
        if (isInside(folder, roots_[i].path) &&
            (best == roots_.size() || roots_[i].path.size() > roots_[best].path.size()))
            best = i;
    }
    if (best == roots_.size() || !relativeToRoot(best, folder, relative)) {
        Diagnostics::log("Create " + shown(folder) + " Folder Fail ");
        return;
    }
    bool created = false;
    const FileHandle fd =
        openFolderUnderRoot(best, relative, &attributes, !S_ISDIR(attributes.st_mode), &created);
    if (fd && created && S_ISDIR(attributes.st_mode)) {
        ::fchmod(fd.get(), attributes.st_mode & 07777);
        setTimes(fd.get(), attributes);
    }
}

void FileCopyRun::removeLeftovers(int dirFd, const std::string& folderPath) {
    struct stat st;
    if (::fstat(dirFd, &st) != 0 || !sweptFolders_.insert({st.st_dev, st.st_ino}).second)
        return;
    FileCopyWriter::removeLeftovers(dirFd, temporaryNames_, [&](const std::string& name) {
        postMessage("Removed " + shown(folderPath + "/" + name) + ", left by a copy that did not end");
    });
}

void FileCopyRun::enteredFolder(std::size_t i, const FileCopyWalk::Side& side, std::size_t entries) {
    if (!side.created)
        removeLeftovers(side.fd.get(), side.path);
    // The folder's first files would each make their unnamed file on the copy's thread: its lane makes
    // a few at once. They are made private; each copy gets its own bits before it is named.
    if (!roots_[i].unnamedFiles)
        return;
    const auto folder = laneFolder(i, side.fd.get(), side.identity);
    if (!folder)
        return;
    std::vector<SpareFile*> made;
    while (made.size() < std::min(entries, kSparesOnEntry) && spares_[i].size() < kSparesPerRoot) {
        made.push_back(spares_[i].emplace_back(std::make_unique<SpareFile>()).get());
        made.back()->folder = side.identity;
    }
    if (made.empty())
        return;
    const TaskLane::Ticket ticket = lanes_[i]->submit(
        [folder, made] {
            for (SpareFile* spare : made)
                spare->fd = FileCopyWriter::createUnnamed(folder->get(), S_IRUSR | S_IWUSR);
        },
        true);
    for (SpareFile* spare : made)
        spare->ticket = ticket;
}

std::size_t FileCopyRun::sparesIn(std::size_t i, const FileIdentity& folder) const {
    std::size_t count = 0;
    for (auto spare = spares_[i].rbegin(); spare != spares_[i].rend() && (*spare)->folder == folder; ++spare)
        ++count;
    return count;
}

FileHandle FileCopyRun::openDestinationFolder(std::size_t, int parent, const std::string& name,
                                              const std::string& path, const struct stat& attributes,
                                              bool& created) {
    FileHandle fd = openChildFolder(parent, name, path, &attributes, false, &created);
    if (!fd)
        Diagnostics::log("Create " + shown(path) + " Folder Fail ");
    return fd;
}

void FileCopyRun::finishFolder(const FileCopyWalk::Level& level) {
    // Naming a copy changes its folder's time, and the folder's bits may forbid it: on each destination's
    // lane, after the copies there are named.
    for (std::size_t i = 0; i < level.destinations.size() && i < lanes_.size(); ++i) {
        const auto& side = level.destinations[i];
        if (!side.available || !side.fd || !side.created)
            continue;
        if (const auto folder = laneFolder(i, side.fd.get(), side.identity)) {
            lanes_[i]->submit(
                [folder, attributes = level.attributes] {
                    ::fchmod(folder->get(), attributes.st_mode & 07777);
                    setTimes(folder->get(), attributes);
                },
                false);
        } else {
            lanes_[i]->drain();
            ::fchmod(side.fd.get(), level.attributes.st_mode & 07777);
            setTimes(side.fd.get(), level.attributes);
        }
    }
}

std::shared_ptr<const FileHandle> FileCopyRun::laneFolder(std::size_t i, int dirFd, const FileIdentity& identity) {
    LaneFolder& latest = laneFolders_[i];
    if (latest.handle && identity != FileIdentity{} && latest.identity == identity)
        return latest.handle;
    auto handle = std::make_shared<const FileHandle>(::fcntl(dirFd, F_DUPFD_CLOEXEC, 0));
    if (!handle->valid())
        return nullptr;
    latest = {identity, handle};
    return handle;
}

void FileCopyRun::folderFailed(const std::string& path, int error) {
    reportOpenFailure(path, error);
    reportReadFailure(path);
}

FileHandle FileCopyRun::openSourceParent(const std::string& path, std::string& name) {
    const std::string& root = job_.SrcDiskPath;
    if (root.empty() || !isInside(path, root) || path.size() <= root.size()) {
        std::string parent;
        splitLast(path, parent, name);
        return FileHandle(::open(parent.empty() ? "/" : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    FileHandle current(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::string parent;
    splitLast(path.substr(root.size()), parent, name);
    std::size_t start = 0;
    while (current && start < parent.size()) {
        auto end = parent.find('/', start);
        if (end == std::string::npos)
            end = parent.size();
        const std::string component = parent.substr(start, end - start);
        start = end + 1;
        if (component.empty() || component == ".")
            continue;
        if (component == "..") {
            errno = EINVAL;
            return {};
        }
        current.reset(::openat(current.get(), component.c_str(), kFolderFlags));
    }
    return current;
}

FileHandle FileCopyRun::openRegularSource(int sourceDir, const std::string& name, const std::string& path,
                                          struct stat& attributes) {
    // Checked once open, so that a FIFO or device swapped in for the file is never read.
    FileHandle in = sourceDir < 0 ? FileHandle{} : SourcePrefetch::openRegular(sourceDir, name, attributes);
    if (!in)
        reportOpenFailure(path, errno);
    return in;
}

FileCopyWalk::Level FileCopyRun::topLevel(FileHandle source, const std::string& sourcePath,
                                          const std::vector<std::string>& outArray, bool intoRoots) {
    FileCopyWalk::Level top;
    top.openError = errno;
    top.source.path = sourcePath;
    top.source.fd = std::move(source);
    top.source.available = top.source.fd && ::fstat(top.source.fd.get(), &top.attributes) == 0;
    if (top.source.fd && !top.source.available)
        top.openError = errno;
    top.destinations.resize(roots_.size());
    for (std::size_t i = 0; i < roots_.size(); ++i) {
        auto& side = top.destinations[i];
        side.path = i < outArray.size() ? outArray[i] : roots_[i].path;
        std::string relative;
        if (roots_[i].lost || !top.source.available)
            continue;
        // The source root gets no folder of its own: its contents go straight into the roots.
        if (intoRoots) {
            side.fd.reset(::fcntl(roots_[i].fd.get(), F_DUPFD_CLOEXEC, 0));
            if (!side.fd)
                reportOpenFailure(side.path, errno);
        } else if (i < outArray.size() && relativeToRoot(i, outArray[i], relative))
            side.fd = openFolderUnderRoot(i, relative, &top.attributes, false, &side.created);
        struct stat st;
        side.available = side.fd && ::fstat(side.fd.get(), &st) == 0;
        if (side.available) {
            side.identity = FileIdentity::of(st);
            if (!side.created)
                removeLeftovers(side.fd.get(), side.path);
        }
    }
    return top;
}

void FileCopyRun::copyTree(FileCopyWalk::Level top) {
    if (!top.source.available) {
        folderFailed(top.source.path, top.openError);
        return;
    }
    FileCopyWalk::run(std::move(top), *this);
}

void FileCopyRun::StartBackup() {
    if (stopRequested())
        return;
    openRoots();
    const std::string& sourceRoot = job_.SrcDiskPath;
    for (const auto& chosen : job_.SrcFileArray) {
        if (stopped_)
            return;
        if (!isInside(chosen, sourceRoot)) {
            Diagnostics::log(shown(chosen) + " is not inside the source " + shown(sourceRoot));
            reportReadFailure(chosen);
            continue;
        }
        const std::string relative = chosen.substr(sourceRoot.size());
        std::vector<std::string> outArray;
        for (const auto& root : roots_)
            outArray.push_back(root.path + relative);
        if (chosen == sourceRoot)
            copyTree(topLevel(FileHandle(::open(chosen.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)), chosen,
                              outArray, true));
        else
            FileCopyOutArray(chosen, outArray);
    }
    if (stopped_)
        return;
    settleAll();
    sourceLane_->drain(); // it asks the job's skip rules, which go with the job below
    for (auto& spares : spares_)
        spares.clear();
    flushDestinations();
    postTotalProgress(1.0f);
    CleanDiskValue();
    post("BackupFinish", {});
}

void FileCopyRun::flushDestinations() {
    std::uint64_t failed = 0;
    for (std::size_t i = 0; i < roots_.size() && i < 64; ++i) {
        // The file system's own record of a write-back that failed since the handle was opened is
        // reported here, for every file of the run at once.
        if (!roots_[i].fd || ::syncfs(roots_[i].fd.get()) == 0)
            continue;
        failed |= std::uint64_t{1} << i;
        postMessage("Destination " + shown(roots_[i].path) + " could not save its files (" +
                    std::strerror(errno) + "); the files copied there are counted as failed");
    }
    for (const auto& [where, files] : copiedSinceFlush_) {
        if ((where & failed) == 0)
            continue;
        state_->filesCopied -= files;
        state_->filesFailed += files;
        state_->writeFailures += files * std::popcount(where & failed);
    }
    copiedSinceFlush_.clear();
}

void FileCopyRun::CleanDiskValue() {
    const bool hidden = job_.bHiddenFiles;
    job_ = FileCopyJob{};
    job_.bHiddenFiles = hidden;
}

FileCopyRun::OpenTargets FileCopyRun::targetsFor(const std::vector<std::string>& outArray,
                                                 const struct stat* attributes) {
    OpenTargets open;
    open.folders.resize(roots_.size());
    open.targets.resize(roots_.size());
    for (std::size_t i = 0; i < roots_.size() && i < outArray.size(); ++i) {
        std::string relative, parent;
        auto& target = open.targets[i];
        if (!relativeToRoot(i, outArray[i], relative))
            continue;
        splitLast(relative, parent, target.name);
        if (target.name.empty() || target.name == "." || target.name == "..")
            continue;
        bool created = false;
        open.folders[i] = openFolderUnderRoot(i, parent, attributes, true, &created);
        target.dirFd = open.folders[i].get();
        struct stat st;
        if (target.dirFd >= 0 && ::fstat(target.dirFd, &st) == 0)
            target.folder = FileIdentity::of(st);
        if (target.dirFd >= 0 && !created)
            removeLeftovers(target.dirFd, roots_[i].path + parent);
    }
    return open;
}

int FileCopyRun::FileCopyOutArray(const std::string& source, const std::vector<std::string>& outArray) {
    openRoots();
    std::string name;
    const FileHandle parent = openSourceParent(source, name);
    struct stat st;
    const bool exists = parent && ::fstatat(parent.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        copyTree(topLevel(FileHandle(::openat(parent.get(), name.c_str(), kFolderFlags)), source, outArray,
                          false));
        return 1;
    }
    // A file's missing folders get the file's attributes; a source that is gone has none to give.
    const auto open = targetsFor(outArray, exists ? &st : nullptr);
    const int result =
        copyOneFile(parent ? parent.get() : -1, name, source, exists ? &st : nullptr, open.targets);
    settleAll(); // the item's copies have their names when the call returns
    return result;
}

FileCopyVerifier& FileCopyRun::verifier() {
    if (!verifier_) {
        FileCopyVerifier::Hooks hooks{
            [this] { return stopRequested(); },
            [this](std::int64_t n) { state_->bytesProcessed.fetch_add(n, std::memory_order_relaxed); },
            [this](float percent) { postFileProgress(percent); },
            [this](const std::string& text) { postMessage(text); },
            [this] { ++state_->verifyFailures; },
        };
        verifier_ = std::make_unique<FileCopyVerifier>(roots_.size(), buffer_, std::move(hooks));
    }
    return *verifier_;
}

int FileCopyRun::copyOneFile(int sourceDir, const std::string& name, const std::string& source,
                             const struct stat* known, const std::vector<FileCopyTarget>& targets,
                             SourcePrefetch::Entry* ahead, std::size_t entriesAfter) {
    postMessage("Duplicating " + shown(source));
    // FIFOs, sockets and devices are never opened: opening one could block or have effects of its own.
    if (known && !S_ISREG(known->st_mode)) {
        Diagnostics::log("Open of " + shown(source) + " for reading failed: not a regular file");
        reportReadFailure(source);
        return -1;
    }
    struct stat st;
    FileHandle in;
    if (ahead && ahead->file) {
        in = std::move(ahead->file);
        st = ahead->opened;
    } else {
        in = openRegularSource(sourceDir, name, source, st);
    }
    if (!in) {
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
    for (std::size_t i = 0; i < targets.size() && i < roots_.size(); ++i) {
        if (roots_[i].lost || targets[i].dirFd < 0) {
            reportDestination(source, i, state_->createFailures);
            fileFailed = true;
            continue;
        }
        // The copy is made and named through the run's own handle of the folder, which its lane's tasks
        // keep open for as long as they need it.
        const std::shared_ptr<const FileHandle> folder = laneFolder(i, targets[i].dirFd, targets[i].folder);
        if (!folder) {
            reportOpenFailure(roots_[i].path + ": " + targets[i].name, errno);
            reportDestination(source, i, state_->createFailures);
            fileFailed = true;
            continue;
        }
        FileCopyTarget target = targets[i];
        target.dirFd = folder->get();
        FileCopyWriter writer(i, std::move(target), temporaryNames_);
        if (FileHandle spare = takeSpare(i, targets[i])) {
            writer.adopt(std::move(spare));
        } else if (!writer.create(st.st_mode, roots_[i].unnamedFiles)) {
            if (outOfHandles(errno))
                reportOpenFailure(roots_[i].path + ": " + targets[i].name, errno);
            reportDestination(source, i, state_->createFailures);
            fileFailed = true;
            continue;
        }
        writers_.push_back(std::move(writer));
    }

    adviseSequential(in.get(), st);
    const auto length = static_cast<float>(st.st_size);
    std::int64_t done = 0;
    off_t lastChunk = 0;
    for (;;) {
        if (stopRequested()) {
            writers_.clear();
            return 1;
        }
        // A file of more than one chunk shows its progress as it goes: the copies before it that are
        // named by now are settled, so that its events wait no longer than they must. Waiting for the
        // others would keep the source idle while a lane waits for its disk to take a write-out.
        if (done > 0)
            settleNamed();
        // Only the length the file had when it was opened is read: a read that finds the end costs a
        // system call per file, and a file grown or shrunk meanwhile is found below all the same.
        if (done >= st.st_size)
            break;
        const auto wanted = static_cast<std::size_t>(
            std::min<std::int64_t>(static_cast<std::int64_t>(kChunkSize), st.st_size - done));
        const ssize_t n = FileIo::readFull(in.get(), buffer_, wanted);
        if (n < 0) {
            Diagnostics::log("Read of " + shown(source) + " failed: " + std::strerror(errno));
            writers_.clear();
            reportReadFailure(source);
            return -1;
        }
        if (n == 0)
            break; // shrunk while it was read (found below)
        state_->bytesProcessed.fetch_add(n, std::memory_order_relaxed);
        // The last chunk's write-out is started once the copy is named; the others' at once, so that
        // the disks write while the rest is read.
        const bool last = done + n >= st.st_size;
        for (auto& writer : writers_) {
            if (writer.ok && !writer.write(buffer_, static_cast<std::size_t>(n))) {
                Diagnostics::log("Write of " + shown(source) + " to " + shown(roots_[writer.root()].path) +
                                 " failed: " + std::strerror(errno));
                writer.discard();
                reportDestination(source, writer.root(), state_->writeFailures);
                fileFailed = true;
            } else if (writer.ok && !last) {
                startWriteOut(writer.root(), writer.fd(), done, n);
            }
        }
        lastChunk = static_cast<off_t>(done);
        done += n;
        postFileProgress(length > 0 ? static_cast<float>(done) / length * 100.0f : 100.0f);
        if (static_cast<std::size_t>(n) < wanted)
            break; // readFull stops short only at the end of the file
    }
    if (changedWhileRead(in.get(), st, done)) {
        Diagnostics::log(shown(source) + " changed while it was read; its copies are left out");
        writers_.clear();
        reportReadFailure(source);
        return -1;
    }

    if (!verifyFiles_.load(std::memory_order_relaxed)) {
        handOver(source, st, lastChunk, fileFailed, entriesAfter);
        return 1;
    }

    // Verified copies are named and read back here, one file after the other.
    settleAll();
    std::uint64_t where = 0;
    for (auto& writer : writers_) {
        if (!writer.ok)
            continue;
        const std::size_t i = writer.root();
        if (!writer.finish(
                st, [&] { return rootStillMounted(i); }, roots_[i].path)) {
            writer.discard();
            reportDestination(source, i, state_->writeFailures);
            fileFailed = true;
            continue;
        }
        // Start every destination's write-back now, so that the disks work side by side while the
        // read-back waits for one after the other.
        ::sync_file_range(writer.fd(), 0, 0, SYNC_FILE_RANGE_WRITE);
        writer.closeHandle();
        if (i < 64)
            where |= std::uint64_t{1} << i;
    }

    if (where != 0) {
        std::vector<FileCopyTarget> written(targets.size());
        for (const auto& writer : writers_) {
            if (writer.ok)
                written[writer.root()] = writer.target();
        }
        const bool matched = verifier().compare(in.get(), source, st, written, false);
        if (stopped_) {
            writers_.clear();
            return 1;
        }
        fileFailed = fileFailed || !matched;
    }
    writers_.clear();
    countFile(fileFailed, where);
    return 1;
}

void FileCopyRun::countFile(bool failed, std::uint64_t where) {
    if (failed) {
        ++state_->filesFailed;
    } else {
        ++state_->filesCopied;
        ++copiedSinceFlush_[where];
    }
}

void FileCopyRun::startWriteOut(std::size_t i, int fd, off_t offset, off_t length) {
    // A handle of the lane's own: the copy may close its handle before the lane comes to it.
    const int duplicate = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (duplicate < 0) {
        ::sync_file_range(fd, offset, length, SYNC_FILE_RANGE_WRITE);
        return;
    }
    lanes_[i]->submit(
        [duplicate, offset, length] {
            ::sync_file_range(duplicate, offset, length, SYNC_FILE_RANGE_WRITE);
            ::close(duplicate);
        },
        true);
}

void FileCopyRun::handOver(const std::string& source, const struct stat& attributes, off_t lastChunk,
                           bool fileFailed, std::size_t entriesAfter) {
    InFlightFile& file = inFlight_.emplace_back();
    file.source = source;
    file.failed = fileFailed;
    file.heldEvents = std::move(held_);
    held_.clear();
    for (auto& writer : writers_) {
        if (writer.ok)
            file.writers.push_back(std::move(writer));
    }
    writers_.clear();
    file.tickets.resize(file.writers.size());
    file.named.assign(file.writers.size(), 0);
    for (std::size_t k = 0; k < file.writers.size(); ++k) {
        FileCopyWriter* writer = &file.writers[k];
        char* named = &file.named[k];
        const std::size_t i = writer->root();
        file.folders.push_back(laneFolders_[i].handle);
        // The next files of this folder will most likely want an unnamed file of their own here; an
        // unnamed file left unused costs as much as one used.
        SpareFile* spare = nullptr;
        const FileIdentity& folder = writer->target().folder;
        if (roots_[i].unnamedFiles && folder != FileIdentity{} && spares_[i].size() < kSparesPerRoot &&
            sparesIn(i, folder) < entriesAfter) {
            spare = spares_[i].emplace_back(std::make_unique<SpareFile>()).get();
            spare->folder = folder;
        }
        const TaskLane::Ticket ticket = lanes_[i]->submit(
            [this, writer, named, attributes, lastChunk, spare] {
                const std::size_t root = writer->root();
                if (writer->finish(
                        attributes, [&] { return rootStillMounted(root); }, roots_[root].path)) {
                    ::sync_file_range(writer->fd(), lastChunk, 0, SYNC_FILE_RANGE_WRITE);
                    writer->closeHandle();
                    *named = 1;
                } else {
                    writer->discard();
                }
                if (!spare)
                    return;
                spare->fd = FileCopyWriter::createUnnamed(writer->target().dirFd, attributes.st_mode);
            },
            false);
        file.tickets[k] = ticket;
        if (spare)
            spare->ticket = ticket;
    }
    if (inFlight_.size() > kFilesInFlight)
        settleOldest();
}

FileHandle FileCopyRun::takeSpare(std::size_t i, const FileCopyTarget& target) {
    auto& spares = spares_[i];
    if (!roots_[i].unnamedFiles || target.folder == FileIdentity{})
        return {};
    // Spares of a folder the copy has left are of no use; closed, they leave nothing behind.
    while (!spares.empty() && lanes_[i]->done(spares.front()->ticket)) {
        const auto spare = std::move(spares.front());
        spares.pop_front();
        if (spare->fd && spare->folder == target.folder)
            return std::move(spare->fd);
    }
    return {};
}

void FileCopyRun::settleOldest() {
    InFlightFile& file = inFlight_.front();
    for (std::size_t k = 0; k < file.writers.size(); ++k)
        lanes_[file.writers[k].root()]->waitFor(file.tickets[k]);
    bool failed = file.failed;
    std::uint64_t where = 0;
    postingOutcome_ = true;
    for (std::size_t k = 0; k < file.writers.size(); ++k) {
        const std::size_t i = file.writers[k].root();
        if (!file.named[k]) {
            reportDestination(file.source, i, state_->writeFailures);
            failed = true;
        } else if (i < 64) {
            where |= std::uint64_t{1} << i;
        }
    }
    postingOutcome_ = false;
    countFile(failed, where);
    inFlight_.pop_front();
    const std::vector<Event> released =
        inFlight_.empty() ? std::move(held_) : std::move(inFlight_.front().heldEvents);
    if (inFlight_.empty())
        held_.clear();
    for (const auto& event : released)
        postNow(event.name, event.userInfo);
}

void FileCopyRun::settleNamed() {
    while (!inFlight_.empty()) {
        const InFlightFile& file = inFlight_.front();
        for (std::size_t k = 0; k < file.writers.size(); ++k) {
            if (!lanes_[file.writers[k].root()]->done(file.tickets[k]))
                return;
        }
        settleOldest();
    }
}

void FileCopyRun::settleAll() {
    while (!inFlight_.empty())
        settleOldest();
    for (auto& lane : lanes_)
        lane->drain();
}

int FileCopyRun::FileCompare(const std::string& source, const std::vector<std::string>& outArray) {
    settleAll();
    openRoots();
    const auto open = targetsFor(outArray, nullptr);
    std::string name;
    const FileHandle parent = openSourceParent(source, name);
    struct stat st;
    const FileHandle in = openRegularSource(parent ? parent.get() : -1, name, source, st);
    if (!in) {
        verifier().failAll(open.targets, true);
        return -1;
    }
    adviseSequential(in.get(), st);
    verifier().compare(in.get(), source, st, open.targets, true);
    return 1;
}
