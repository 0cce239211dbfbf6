// The run's state: its roots, what it posts and counts, and the entry points that begin a walk.
#include "FileCopyRun.h"

#include "FileCopy/FileCopy.h"

#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "EventCenter/EventCenter.h"
#include "System/Diagnostics.h"
#include "System/Path.h"
#include "System/TextEncoding.h"

namespace {
// Direct I/O wants buffers aligned to the device's logical block; 4096 covers every common device.
constexpr std::size_t kBufferAlignment = 4096;
} // namespace

// Lanes, spares, lane folders and manifests are all indexed like job_.DesFileArray, so that index
// i means the same destination throughout the run.
FileCopyRun::FileCopyRun(EventCenter& center, const MachineSettings& settings, FileCopyJob job,
                         const std::atomic<bool>& verifyFiles, std::shared_ptr<FileCopyRunState> state,
                         std::stop_token stop)
    : center_(center), settings_(settings), job_(std::move(job)), verifyFiles_(verifyFiles),
      state_(std::move(state)), stop_(std::move(stop)), exclusions_(settings_),
      sourceLane_(std::make_unique<TaskLane>()), spares_(job_.DesFileArray.size()),
      laneFolders_(job_.DesFileArray.size()) {
    buffer_ = static_cast<unsigned char*>(std::aligned_alloc(kBufferAlignment, kChunkSize));
    if (!buffer_)
        std::abort();
    for (std::size_t i = 0; i < job_.DesFileArray.size(); ++i)
        lanes_.push_back(std::make_unique<TaskLane>());
    state_->destinationCount.store(job_.DesFileArray.size());
    // Without an output, manifests_ stays empty and sourceHash_ unset; the other methods test
    // these to tell whether hashing is on.
    if (job_.hashManifests) {
        sourceHash_.emplace();
        for (std::size_t i = 0; i < job_.DesFileArray.size(); ++i)
            manifests_.push_back(std::make_unique<ManifestGeneration>(job_.hashManifests->creator));
    }
}

FileCopyRun::~FileCopyRun() {
    // Copies already whole still get their names, as they had before the next file was begun; after a
    // stop nothing more is posted.
    settleAll();
    // The source lane asks the run's skip rule: it ends while the run is whole.
    sourceLane_.reset();
    lanes_.clear();
    std::free(buffer_);
}

std::string FileCopyRun::shown(const std::string& path) {
    return TextEncoding::escapedForDisplay(path);
}

// EMFILE is the limit of this process, ENFILE that of the whole system; either way the file itself
// may be fine.
bool FileCopyRun::outOfHandles(int error) {
    return error == EMFILE || error == ENFILE;
}

void FileCopyRun::adviseSequential(int fd, const struct stat& st) {
    // For a smaller file the hint would be one more system call per file.
    if (st.st_size > static_cast<off_t>(kChunkSize))
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
}

// lstat judges a symbolic link as itself and not by what it points to. When the attributes cannot
// be read, the rule still runs, with a null pointer in their place.
bool FileCopyRun::isSkipFile(const std::string& path, const MachineSettings& settings, bool bHiddenFiles) {
    struct stat st;
    const bool known = ::lstat(path.c_str(), &st) == 0;
    return isSkipFile(path, known ? &st : nullptr, settings, bHiddenFiles);
}

bool FileCopyRun::isSkipFile(const std::string& path, const struct stat* attributes,
                             const MachineSettings& settings, bool bHiddenFiles) {
    return EntryExclusions(settings).copySkips(path, attributes, bHiddenFiles);
}

// Runs once per run, from whichever entry point comes first. A root that cannot be opened still
// gets its entry, marked lost, because dropping it would shift the index of every destination
// after it.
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
            // FUSE servers commonly number a file per name it is looked up by.
            struct statfs fs;
            root.namedCopies = std::make_shared<NamedCopies>(::fstatfs(root.fd.get(), &fs) == 0 &&
                                                             fs.f_type == FUSE_SUPER_MAGIC);
        } else {
            root.lost = true;
            postMessage("Destination " + shown(path) + " cannot be opened; it is left out of this run");
        }
        roots_.push_back(std::move(root));
    }
}

// Looks the path up afresh instead of asking the open handle, which would go on naming the old
// folder. After an unmount the path is either missing or leads to the folder underneath the mount
// point, whose device and inode differ from those noted in openRoots.
bool FileCopyRun::MountedRoot::stillMounted() const {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && st.st_dev == device && st.st_ino == inode;
}

// Latches the answer: once a stop has been seen, stopped_ stays true, and code that reads the
// field directly agrees with code that calls this.
bool FileCopyRun::stopRequested() {
    if (!stopped_ && stop_.stop_requested())
        stopped_ = true;
    return stopped_;
}

// Event order is kept here: a post made while earlier copies are unsettled goes to held_, except
// for the posts that tell those copies' own outcome.
void FileCopyRun::post(const std::string& name, const NotificationUserInfo& userInfo) {
    // While copies wait for their names, what the next files post comes after those copies' outcome.
    if (!inFlight_.empty() && !postingOutcome_) {
        held_.push_back({name, userInfo});
        return;
    }
    postNow(name, userInfo);
}

void FileCopyRun::postNow(const std::string& name, const NotificationUserInfo& userInfo) {
    // The gate comes before the test. FileCopy::retireWorker requests the stop first and takes the
    // gate second, so a post either ends before retireWorker returns or sees the stop here and is
    // dropped. Testing before locking would let a post slip out after the stop had returned.
    std::lock_guard gate(state_->postGate);
    if (stop_.stop_requested())
        return;
    center_.postNotificationName(name, userInfo);
}

void FileCopyRun::postMessage(const std::string& text) {
    post("FileCopyMessage", {{"MessageInfo", text}});
}

// Uses roots_[i], so openRoots must have run. The kind in the payload is what marks this message
// as a failure; postMessage sends plain text without one.
void FileCopyRun::postCopyFailure(const std::string& source, std::size_t i) {
    post("FileCopyMessage",
         {{"MessageInfo", "Can`t Duplicate " + shown(source) + " to " + shown(roots_[i].path)},
          {FileCopy::kMessageKindKey, std::string(FileCopy::kCopyFailureKind)}});
}

void FileCopyRun::postFileProgress(float percent) {
    post("FileProgress", {{"FileProgress", percent}});
}

// Takes a fraction, 1.0 at the end of the run, whereas postFileProgress takes a percentage.
void FileCopyRun::postTotalProgress(float fraction) {
    post("TotalProgress", {{"TotalProrgress", fraction}});
}

// Nothing is posted for a root already marked lost, so the user hears once that a destination is
// gone, however many files fail on it afterwards.
void FileCopyRun::checkRoot(std::size_t i) {
    if (roots_[i].lost || roots_[i].stillMounted())
        return;
    roots_[i].lost = true;
    postMessage("Destination " + shown(roots_[i].path) + " is gone; it is left out for the rest of the run");
}

// The caller passes the counter for the kind of failure. It grows even for a lost destination,
// where the messages stop: ten files missing there add ten to the counter and post nothing. The
// failure is posted before checkRoot, so the file that reveals the loss still gets its own
// message. filesFailed is left to countFile, since one file may fail on several destinations.
void FileCopyRun::reportDestination(const std::string& source, std::size_t i,
                                    std::atomic<std::int64_t>& count) {
    ++count;
    if (roots_[i].lost)
        return;
    postCopyFailure(source, i);
    checkRoot(i);
}

void FileCopyRun::reportClash(const std::string& source, std::size_t i, const std::string& first) {
    // Both named as they would be under the root: the source's folder is theirs on the destination.
    const Path sourceRoot(job_.SrcDiskPath);
    // With the source root /src, the file /src/docs/A.txt gives /docs/A.txt, and under the root
    // /mnt/b the message names the folder /mnt/b/docs. A source outside the root is appended
    // whole.
    const std::string relative =
        Path(source).hasAncestor(sourceRoot) ? source.substr(sourceRoot.text().size()) : "/" + source;
    const auto [folder, name] = Path(roots_[i].path + relative).splitLast();
    postMessage(shown(folder + "/" + name) + " has the same name as " + shown(folder + "/" + first) +
                " on this disk, which does not tell upper and lower case apart");
}

void FileCopyRun::noteAttributesRefused(std::size_t i) {
    // exchange sets the flag and returns its old value in one step, so each destination gets this
    // message at most once in a run.
    if (std::exchange(roots_[i].toldAttributesRefused, true))
        return;
    postMessage("Destination " + shown(roots_[i].path) +
                " cannot keep extended attributes or access control lists; its copies have the owning "
                "group's own permissions");
}

// A source that cannot be read is one failed file, however many destinations there are. With three
// destinations, one of them lost, both counters grow by 1 and two messages are posted.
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

// Bit i of where stands for destination i. Good files are also tallied by that mask, because
// flushDestinations may have to take them back; failed ones are not, or a bad flush would count
// them twice.
void FileCopyRun::countFile(bool failed, std::uint64_t where) {
    if (failed) {
        ++state_->filesFailed;
    } else {
        ++state_->filesCopied;
        ++copiedSinceFlush_[where];
    }
}

// Walks the chosen items, then closes the run in a fixed order. A stopped run returns early and
// keeps its job, without the final flush, the manifests or "BackupFinish".
void FileCopyRun::StartBackup() {
    if (stopRequested())
        return;
    openRoots();
    const Path sourceRoot(job_.SrcDiskPath);
    for (const auto& chosen : job_.SrcFileArray) {
        if (stopped_)
            return;
        // Without this test the substr below would cut a wrong or out-of-range piece from the
        // path. The item counts as a read failure and the run goes on.
        if (!Path(chosen).hasAncestor(sourceRoot)) {
            Diagnostics::log(shown(chosen) + " is not inside the source " + shown(sourceRoot.text()));
            reportReadFailure(chosen);
            continue;
        }
        const std::string relative = chosen.substr(sourceRoot.text().size());
        std::vector<std::string> outArray;
        // Lost roots are included, so that outArray[i] always belongs to roots_[i]. For the source
        // root /src, the item /src/docs/a.txt becomes /mnt/b/docs/a.txt under /mnt/b.
        for (const auto& root : roots_)
            outArray.push_back(root.path + relative);
        // When the whole source is chosen, relative is empty and the outputs are the destination
        // roots themselves. This open follows a symbolic link at the root, whereas
        // FileCopyOutArray looks at a link itself.
        if (chosen == sourceRoot.text()) {
            beginManifestItem(chosen, outArray);
            copyTree(topLevel(FileHandle(::open(chosen.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)), chosen,
                              outArray, true));
        } else {
            FileCopyOutArray(chosen, outArray);
        }
    }
    if (stopped_)
        return;
    // Copies must have their names and their place in the counts before the flush, which may turn
    // them into failures.
    settleAll();
    sourceLane_->drain(); // it asks the job's skip rules, which go with the job below
    for (auto& spares : spares_)
        spares.clear();
    // The flush goes first, as its result decides which destinations get a manifest. Both go
    // before CleanDiskValue, which lets go of the manifest output, and "BackupFinish" comes last
    // because it promises final counts.
    writeManifests(flushDestinations());
    postTotalProgress(1.0f);
    CleanDiskValue();
    post("BackupFinish", {});
}

// Returns a mask with bit i set when destination i could not be flushed. The loop ends at 64
// because the mask has no more bits and a wider shift would be undefined.
std::uint64_t FileCopyRun::flushDestinations() {
    std::uint64_t failed = 0;
    for (std::size_t i = 0; i < roots_.size() && i < 64; ++i) {
        // The file system's own record of a write-back that failed since the handle was opened is
        // reported here, for every file of the run at once.
        if (!roots_[i].fd)
            continue;
        const auto started = std::chrono::steady_clock::now();
        const int flushed = ::syncfs(roots_[i].fd.get());
        if (DestinationTime* time = destinationTime(i))
            time->addTimeSince(started);
        if (flushed == 0)
            continue;
        failed |= std::uint64_t{1} << i;
        postMessage("Destination " + shown(roots_[i].path) + " could not save its files (" +
                    std::strerror(errno) + "); the files copied there are counted as failed");
    }
    // Say five files went to destinations 0, 1 and 2 (mask 111 in binary) and destination 1 fails
    // (010). All five move from filesCopied to filesFailed, writeFailures grows by 5 times 1, and
    // filesSavedElsewhere by 5, since 101 remains. With the mask 010 alone, nothing is saved
    // elsewhere.
    for (const auto& [where, files] : copiedSinceFlush_) {
        if ((where & failed) == 0)
            continue;
        state_->filesCopied -= files;
        state_->filesFailed += files;
        state_->writeFailures += files * std::popcount(where & failed);
        if ((where & ~failed) != 0)
            state_->filesSavedElsewhere += files;
    }
    state_->unsavedDestinations |= failed;
    // Emptied, so that another flush cannot take the same files back a second time.
    copiedSinceFlush_.clear();
    return failed;
}

// Null for a destination beyond the timed slots, so callers test the pointer and such a
// destination goes untimed.
DestinationTime* FileCopyRun::destinationTime(std::size_t i) const {
    return i < FileCopyRunState::kTimedDestinations ? &state_->destinations[i] : nullptr;
}

void FileCopyRun::beginManifestItem(const std::string& source, const std::vector<std::string>& outArray) {
    if (manifests_.empty())
        return;
    manifestItemSource_ = source;
    // Clears the paths of the previous item. A root that yields no relative path keeps nullopt,
    // and hashedFile then leaves its path empty.
    manifestItemPaths_.assign(roots_.size(), std::nullopt);
    for (std::size_t i = 0; i < outArray.size() && i < roots_.size(); ++i) {
        std::string relative;
        if (relativeToRoot(i, outArray[i], relative))
            manifestItemPaths_[i] = relative;
    }
}

// Needs sourceHash_ to be set and to hold this file's hash. The modification time is cut to whole
// seconds.
FileCopyRun::HashedFile FileCopyRun::hashedFile(const std::string& source, const struct stat& st) const {
    HashedFile file{st.st_size, std::chrono::sys_seconds(std::chrono::seconds(st.st_mtim.tv_sec)),
                    sourceHash_->digest(), std::vector<std::string>(roots_.size())};
    // The file's path below each root: the item's, followed by the file's path inside the item.
    const Path item(manifestItemSource_);
    if (!Path(source).hasAncestor(item))
        return file;
    // For the item /src/docs, listed as docs, the file /src/docs/a/b.txt leaves /a/b.txt and is
    // listed as docs/a/b.txt. If the item's own path is empty, the result starts with a slash,
    // which the loop below strips to keep the path relative.
    const std::string inside = source.substr(manifestItemSource_.size());
    for (std::size_t i = 0; i < manifestItemPaths_.size(); ++i) {
        if (!manifestItemPaths_[i])
            continue;
        std::string path = *manifestItemPaths_[i] + inside;
        while (!path.empty() && path.front() == '/')
            path.erase(0, 1);
        file.paths[i] = std::move(path);
    }
    return file;
}

// An empty path means that the file has no place below this root. A name the manifest refuses is
// only logged: the copy still counts as copied.
void FileCopyRun::listFile(std::size_t i, const HashedFile& file, HashAction action) {
    if (i >= manifests_.size() || file.paths[i].empty())
        return;
    if (!manifests_[i]->addFile(file.paths[i], file.size, file.lastModification, file.digest, action))
        Diagnostics::log(shown(file.paths[i]) + " is left out of the hash manifest of " +
                         shown(roots_[i].path) + ": a manifest cannot list its name");
}

void FileCopyRun::writeManifests(std::uint64_t flushFailed) {
    // Each destination's lane writes its generation, so that the disks' flushes of the files overlap.
    std::vector<std::pair<TaskLane::Ticket, std::shared_ptr<std::string>>> written(manifests_.size());
    for (std::size_t i = 0; i < manifests_.size(); ++i) {
        // A destination that was lost or could not save its files holds none of them as copied.
        if (roots_[i].lost || (i < 64 && (flushFailed >> i & 1) != 0))
            continue;
        auto problem = std::make_shared<std::string>();
        // The generation is moved into the task, while the output and the problem text are shared
        // with it. The lane writes the text, and this thread reads it only after waitFor.
        written[i] = {lanes_[i]->submit([output = job_.hashManifests, root = roots_[i].path,
                                         generation = std::move(manifests_[i]),
                                         problem] { *problem = output->write(root, *generation); }),
                      problem};
    }
    // A second loop, because waiting right after each submit would make the destinations write one
    // after another. A null problem marks a destination skipped above.
    for (std::size_t i = 0; i < written.size(); ++i) {
        const auto& [ticket, problem] = written[i];
        if (!problem)
            continue;
        lanes_[i]->waitFor(ticket);
        if (problem->empty())
            continue;
        // The files keep their counts: a missing manifest does not make their copies fail.
        ++state_->manifestFailures;
        postMessage("Hash manifest of " + shown(roots_[i].path) + " could not be written: " + *problem);
    }
    manifests_.clear();
}

// Keeps only the hidden-files choice. The roots and lanes live outside the job and stay.
void FileCopyRun::CleanDiskValue() {
    const bool hidden = job_.bHiddenFiles;
    job_ = FileCopyJob{};
    job_.bHiddenFiles = hidden;
}

// outArray must follow the order of the job's destinations. Returns 1 for a folder whatever became
// of the files in it, and otherwise what copyOneFile returns.
int FileCopyRun::FileCopyOutArray(const std::string& source, const std::vector<std::string>& outArray) {
    openRoots();
    beginManifestItem(source, outArray);
    std::string name;
    const FileHandle parent = openSourceParent(source, name);
    struct stat st;
    // A link to a folder is not followed, so it goes to copyOneFile as an item of its own and is
    // not walked as a tree.
    const bool exists = parent && ::fstatat(parent.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        copyTree(topLevel(FileHandle(::openat(parent.get(), name.c_str(), FileCopyWalk::kFolderFlags)),
                          source, outArray, false));
        return 1;
    }
    // A file's missing folders get the file's attributes; a source that is gone has none to give.
    const auto open = targetsFor(outArray, exists ? &st : nullptr);
    // A source that is gone still goes through copyOneFile, with -1 or null standing for what
    // could not be found.
    const int result =
        copyOneFile(parent ? parent.get() : -1, name, source, exists ? &st : nullptr, open.targets);
    settleAll(); // the item's copies have their names when the call returns
    return result;
}

// Made on first use, which must come after openRoots because the number of roots is fixed here. It
// is handed the run's own buffer_, and its hooks capture this, so it must not outlive the run.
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
        verifier_->hashReadBacks(sourceHash_.has_value());
    }
    return *verifier_;
}

// Settles first, so that copies still waiting for their names can be found under them. Returns -1
// when the source cannot be opened and 1 once the comparison has run; 1 does not mean that the
// copies match.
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
