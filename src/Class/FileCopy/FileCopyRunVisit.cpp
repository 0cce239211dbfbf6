// The walk's visit: the destination folders, opened (or made) one component at a time from each root,
// what the walk asks on entering and leaving a folder, and the first level of a walk.
#include "FileCopyRun.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "System/Diagnostics.h"
#include "System/FileAttributes.h"
#include "System/Path.h"

namespace {
// A folder made to hold a file gets the file's permission bits made usable for a folder: the owner may
// always enter and write, and whoever may read may also search.
mode_t folderModeFor(const struct stat& attributes, bool attributesOfFile) {
    const mode_t mode = attributes.st_mode & 07777;
    if (!attributesOfFile)
        return mode;
    // Set-id and sticky bits of a file are dropped, and each read bit shifted right by two gives
    // the matching search bit. A file of 0640 yields 0640 | 0700 | 0110 = 0750, one of 0644 yields
    // 0755.
    return (mode & 0777) | S_IRWXU | ((mode & 0444) >> 2);
}

// Puts the source folder's exact bits and times on a finished folder. The owner is not touched
// here: openChildFolder sets it when it makes the folder.
void setFolderAttributes(int fd, const struct stat& attributes) {
    ::fchmod(fd, attributes.st_mode & 07777);
    FileAttributes::setTimes(fd, attributes);
}
} // namespace

bool FileCopyRun::skip(const std::string& path, const struct stat* attributes) {
    return exclusions_.copySkips(path, attributes, job_.bHiddenFiles);
}

// Cuts the root's path off the front, so the result keeps its leading slash: root /mnt/a and path
// /mnt/a/x/y give /x/y. On false, relative is left as it was.
bool FileCopyRun::relativeToRoot(std::size_t i, const std::string& path, std::string& relative) const {
    if (i >= roots_.size())
        return false;
    const std::string& root = roots_[i].path;
    if (!Path(path).hasAncestor(Path(root))) {
        Diagnostics::log(shown(path) + " is not inside the destination " + shown(root));
        return false;
    }
    relative = path.substr(root.size());
    return true;
}

// Opens the folder name in parent and makes it only if it is missing and attributes are given;
// with null attributes it just opens. An empty handle means failure. created becomes true only for
// a folder this very call made, so callers can leave the attributes of folders that were already
// there alone.
FileHandle FileCopyRun::openChildFolder(int parent, const std::string& name, const std::string& path,
                                        const struct stat* attributes, bool attributesOfFile, bool* created) {
    if (created)
        *created = false;
    FileHandle fd(::openat(parent, name.c_str(), FileCopyWalk::kFolderFlags));
    if (fd)
        return fd;
    if (errno == ENOENT && attributes) {
        // Made for the owner alone, so nobody else gets in before the owner and the final bits are
        // set.
        const bool made = ::mkdirat(parent, name.c_str(), S_IRWXU) == 0;
        // EEXIST means the folder appeared between the open and the mkdir. It is opened and used,
        // but as one found, so its owner and bits stay.
        if (made || errno == EEXIST)
            fd.reset(::openat(parent, name.c_str(), FileCopyWalk::kFolderFlags));
        if (fd) {
            if (made) {
                FileAttributes::setOwner(fd.get(), *attributes);
                // Writable and searchable by us until its contents are in; the folder's own bits follow.
                ::fchmod(fd.get(), folderModeFor(*attributes, attributesOfFile) | S_IRWXU);
                if (created)
                    *created = true;
            }
            return fd;
        }
    } else if (errno == ELOOP || errno == ENOTDIR) {
        // Tells a symbolic link from some other non-folder of that name; both end in an empty
        // handle, but only the link is logged here.
        struct stat st;
        if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
            Diagnostics::log(shown(path) + " is a symbolic link; nothing is written through it");
    } else if (outOfHandles(errno)) {
        reportOpenFailure(path, errno);
    }
    return {};
}

// Walks down from the root's handle, opening each component relative to the one before, so links
// are checked at every step and not just at the last. Missing parents are made with the same
// attributes. created speaks for the last component alone, since openChildFolder resets it each
// time.
FileHandle FileCopyRun::openFolderUnderRoot(std::size_t i, const std::string& relative,
                                            const struct stat* attributes, bool attributesOfFile,
                                            bool* created) {
    if (created)
        *created = false;
    if (i >= roots_.size() || roots_[i].lost)
        return {};
    // A duplicate, because the handle moves down the path and each one left behind is closed; the
    // root's own must stay open for later files.
    FileHandle current(::fcntl(roots_[i].fd.get(), F_DUPFD_CLOEXEC, 0));
    if (!current)
        reportOpenFailure(roots_[i].path, errno);
    std::string path = roots_[i].path;
    for (const std::string& component : Path(relative).components()) {
        if (!current)
            break;
        path += "/" + component;
        // Opening this component would climb out of the folder reached so far, possibly above the
        // root.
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
        // Where roots are nested the longest match wins: with roots /mnt/a and /mnt/a/b, the
        // folder /mnt/a/b/c belongs to the second.
        if (Path(folder).hasAncestor(Path(roots_[i].path)) &&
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
    // openChildFolder added full owner access to the bits; this puts the source folder's own back.
    // Bits taken from a file are left as derived.
    if (fd && created && S_ISDIR(attributes.st_mode))
        setFolderAttributes(fd.get(), attributes);
}

// Sweeps each folder at most once in a run. The key is device and inode, not the path, so a folder
// reached by two paths or by several callers is not swept again.
void FileCopyRun::removeLeftovers(int dirFd, const std::string& folderPath) {
    struct stat st;
    if (::fstat(dirFd, &st) != 0 || !sweptFolders_.insert({st.st_dev, st.st_ino}).second)
        return;
    FileCopyWriter::removeLeftovers(dirFd, temporaryNames_, [&](const std::string& name) {
        postMessage("Removed " + shown(folderPath + "/" + name) + ", left by a copy that did not end");
    });
}

// Both vectors are indexed by root, and a root whose path is unusable keeps its default entry.
// Each target's dirFd is only borrowed from the handle in folders, so the result must be kept
// while its targets are in use.
FileCopyRun::OpenTargets FileCopyRun::targetsFor(const std::vector<std::string>& outArray,
                                                 const struct stat* attributes) {
    OpenTargets open;
    open.folders.resize(roots_.size());
    open.targets.resize(roots_.size());
    for (std::size_t i = 0; i < roots_.size() && i < outArray.size(); ++i) {
        std::string relative;
        auto& target = open.targets[i];
        if (!relativeToRoot(i, outArray[i], relative))
            continue;
        const auto [parent, name] = Path(relative).splitLast();
        target.name = name;
        if (target.name.empty() || target.name == "." || target.name == "..")
            continue;
        bool created = false;
        open.folders[i] = openFolderUnderRoot(i, parent, attributes, true, &created);
        target.dirFd = open.folders[i].get();
        struct stat st;
        // If this fails the identity stays the default one, which newSpare and takeSpare treat as
        // unknown: no unnamed files are kept ready for that folder.
        if (target.dirFd >= 0 && ::fstat(target.dirFd, &st) == 0)
            target.folder = FileIdentity::of(st);
        if (target.dirFd >= 0 && !created)
            removeLeftovers(target.dirFd, roots_[i].path + parent);
    }
    return open;
}

FileCopyWalk::Level FileCopyRun::topLevel(FileHandle source, const std::string& sourcePath,
                                          const std::vector<std::string>& outArray, bool intoRoots) {
    FileCopyWalk::Level top;
    // This is the error of the caller's open, so nothing that may change errno can come between
    // that open and this call. It counts only if the source is unavailable.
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
        // The side keeps its path but stays unavailable, so the vector still lines up with the
        // roots.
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
    // An unreadable source folder is reported with the error topLevel kept, and the walk is not
    // started.
    if (!top.source.available) {
        folderFailed(top.source.path, top.openError);
        return;
    }
    FileCopyWalk::run(std::move(top), *this);
}

void FileCopyRun::enteredFolder(std::size_t i, const FileCopyWalk::Side& side, std::size_t entries) {
    if (!side.created)
        removeLeftovers(side.fd.get(), side.path);
    // A folder without files of its own is still part of the manifest's tree.
    std::string relative;
    // The leading slash is dropped, so /a/b is listed as a/b. The root itself, with nothing after
    // its path, gets no entry.
    if (i < manifests_.size() && relativeToRoot(i, side.path, relative) && relative.size() > 1)
        manifests_[i]->addFolder(relative.substr(1));
    // The folder's first files would each make their unnamed file on the copy's thread: its lane makes
    // a few at once.
    if (!roots_[i].unnamedFiles)
        return;
    // Bounded by the number of entries, so a folder with two entries gets at most two, and an
    // empty one none. Without a handle for the lane this is simply passed over.
    if (auto folder = laneFolder(i, side.fd.get(), side.identity))
        makeSpares(i, std::move(folder), side.identity, std::min(entries, kSparesOnEntry));
}

FileHandle FileCopyRun::openDestinationFolder(std::size_t, int parent, const std::string& name,
                                              const std::string& path, const struct stat& attributes,
                                              bool& created) {
    // The bits are a folder's own, taken as they are with owner access added until finishFolder
    // sets the final ones.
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
        // The copy does not come back to the folder: the names it gave there are of no more use.
        if (side.available && side.identity != FileIdentity{} && roots_[i].namedCopies)
            lanes_[i]->submit(
                [named = roots_[i].namedCopies, identity = side.identity] { named->leave(identity); });
        // A folder that was there before the copy keeps its own bits and times.
        if (!side.available || !side.fd || !side.created)
            continue;
        // The task holds a shared handle of its own, since the level's may be closed before the
        // lane gets to it. For the folder entered last, laneFolder hands back the one it already
        // has.
        if (auto folder = laneFolder(i, side.fd.get(), side.identity)) {
            lanes_[i]->submit([folder = std::move(folder), attributes = level.attributes] {
                setFolderAttributes(folder->get(), attributes);
            });
        } else {
            // Without a handle to give the lane, wait until its queued namings are done and set
            // the attributes on this thread; done earlier, a later naming would change the
            // folder's time again.
            lanes_[i]->drain();
            setFolderAttributes(side.fd.get(), level.attributes);
        }
    }
}

void FileCopyRun::listingBrokeOff(const std::string& path, int error, std::size_t listed) {
    postMessage("The listing of " + shown(path) + " failed after " + std::to_string(listed) +
                (listed == 1 ? " entry (" : " entries (") + std::strerror(error) +
                "): the rest of the folder is not copied, how many entries it holds is unknown");
    // The rest counts as one file that could not be read.
    reportReadFailure(path);
}

// Reports why the folder could not be opened and counts it as one read failure, however many
// entries it holds.
void FileCopyRun::folderFailed(const std::string& path, int error) {
    reportOpenFailure(path, error);
    reportReadFailure(path);
}
