#include "FileCopyWriter.h"

#include "System/Diagnostics.h"
#include "System/FileAttributes.h"
#include "System/FileIo.h"
#include "System/TextEncoding.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {
// "Flush of ROOT: NAME failed: REASON" for a diagnostic line, with errno's reason.
std::string failureAt(const char* what, const std::string& rootPath, const std::string& name) {
    return std::string(what) + " of " + TextEncoding::escapedForDisplay(rootPath) + ": " +
           TextEncoding::escapedForDisplay(name) + " failed: " + std::strerror(errno);
}

// The process number in ".ulvane-PID-N.part", or 0 when the name is not of that form.
pid_t temporaryOwner(const std::string& name) {
    long pid = 0;
    unsigned long long counter = 0;
    int end = 0;
    if (std::sscanf(name.c_str(), ".ulvane-%ld-%llu.part%n", &pid, &counter, &end) != 2 ||
        static_cast<std::size_t>(end) != name.size() || pid <= 0)
        return 0;
    // Only the exact form this process writes: digits, no signs or spaces.
    char again[64];
    std::snprintf(again, sizeof again, ".ulvane-%ld-%llu.part", pid, counter);
    return name == again ? static_cast<pid_t>(pid) : 0;
}
} // namespace

TemporaryNames::TemporaryNames() : processId_(::getpid()) {}

std::string TemporaryNames::next() {
    char name[64];
    std::snprintf(name, sizeof name, ".ulvane-%ld-%llu.part", static_cast<long>(processId_), counter_++);
    return name;
}

bool TemporaryNames::isLeftover(const std::string& name) const {
    const pid_t owner = temporaryOwner(name);
    return owner > 0 && owner != processId_ && ::kill(owner, 0) != 0 && errno == ESRCH;
}

FileCopyWriter::FileCopyWriter(std::size_t root, FileCopyTarget target, TemporaryNames& names)
    : root_(root), target_(std::move(target)), names_(&names) {}

FileCopyWriter::FileCopyWriter(FileCopyWriter&& other) noexcept
    : ok(other.ok), clashesWith(std::move(other.clashesWith)), extended(std::move(other.extended)),
      attributesRefused(other.attributesRefused), root_(other.root_), target_(std::move(other.target_)),
      names_(other.names_), fd_(std::move(other.fd_)),
      temporaryName_(std::exchange(other.temporaryName_, {})), named_(other.named_) {}

bool FileCopyWriter::create(mode_t mode, bool& unnamedFiles) {
    // An unnamed file in the destination folder: it gets its name only once it is whole, and it leaves
    // nothing behind when the run stops, fails or dies.
    if (unnamedFiles) {
        fd_ = createUnnamed(target_.dirFd, mode);
        if (fd_)
            return ok = true;
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return false;
        unnamedFiles = false;
    }
    // Where the file system has no unnamed files: a name of our own, created exclusively so that
    // nothing already there (a file, a planted link) is ever opened.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = names_->next();
        fd_.reset(::openat(target_.dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                           mode & 0777));
        if (fd_) {
            temporaryName_ = name;
            return ok = true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

void FileCopyWriter::adopt(FileHandle unnamed) {
    fd_ = std::move(unnamed);
    temporaryName_.clear();
    ok = fd_.valid();
}

FileHandle FileCopyWriter::createUnnamed(int dirFd, mode_t mode) {
    return FileHandle(::openat(dirFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode & 0777));
}

bool FileCopyWriter::write(const unsigned char* data, std::size_t size) {
    return FileIo::writeAll(fd_.get(), data, size);
}

bool FileCopyWriter::nameUnnamed(const std::string& name) {
    if (::linkat(fd_.get(), "", target_.dirFd, name.c_str(), AT_EMPTY_PATH) == 0)
        return true;
    // Linking a handle directly needs a capability; the handle's entry in /proc does not.
    if (errno != EPERM && errno != ENOENT)
        return false;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd_.get());
    return ::linkat(AT_FDCWD, path, target_.dirFd, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

void FileCopyWriter::discard() {
    fd_.reset();
    if (!temporaryName_.empty()) {
        ::unlinkat(target_.dirFd, temporaryName_.c_str(), 0);
        temporaryName_.clear();
    }
    ok = false;
}

bool FileCopyWriter::finish(const struct stat& attributes, const std::function<bool()>& stillMounted,
                            const std::string& rootPath, NamedCopies& named) {
    // The file was created with the source's permission bits, less what the creation mask or a default
    // ACL took away; owner and bits are only changed where they differ, since each change costs about
    // as much as the write of a small file.
    struct stat created;
    if (::fstat(fd_.get(), &created) != 0)
        return false;
    if (created.st_uid != attributes.st_uid || created.st_gid != attributes.st_gid)
        FileAttributes::setOwner(fd_.get(), attributes);
    mode_t wanted = attributes.st_mode & 07777;
    // Before the bits: an ACL set gives the group bits its mask; without it they are the owning group's.
    if (extended && !extended->applyTo(fd_.get())) {
        attributesRefused = true;
        wanted = extended->withoutAcl(wanted);
    }
    if (((created.st_mode & 07777) != wanted || (wanted & 07000)) && ::fchmod(fd_.get(), wanted) != 0)
        return false;
    if (!FileAttributes::setTimes(fd_.get(), attributes))
        return false;
    // Network and FUSE file systems and quotas report writes they could not keep when a handle of the
    // file is closed, not when it is written: a duplicate handle is closed first, so that a copy whose
    // data did not arrive never gets its name.
    const int duplicate = ::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0);
    if (duplicate < 0 || ::close(duplicate) != 0) {
        Diagnostics::log(failureAt("Flush", rootPath, target_.name));
        return false;
    }
    named_ = created;
    // A volume that went away while the file was written may still take writes on its detached tree.
    if (!stillMounted())
        return false;
    const int dirFd = target_.dirFd;
    const char* to = target_.name.c_str();
    const bool unnamed = temporaryName_.empty();
    const bool placed = unnamed
                            ? nameUnnamed(target_.name)
                            : ::renameat2(dirFd, temporaryName_.c_str(), dirFd, to, RENAME_NOREPLACE) == 0;
    if (!placed) {
        if (errno != EEXIST && (unnamed || (errno != EINVAL && errno != ENOSYS)))
            return false;
        struct stat existing;
        if (::fstatat(dirFd, to, &existing, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISLNK(existing.st_mode)) {
                Diagnostics::log(TextEncoding::escapedForDisplay(rootPath) + ": " +
                                 TextEncoding::escapedForDisplay(target_.name) +
                                 " is a symbolic link; nothing is written through it");
                return false;
            }
            if (S_ISDIR(existing.st_mode))
                return false;
            // The destination takes the name for another copy this run made: written over, it would be
            // lost. The same item chosen twice is copied again.
            const std::string* first = named.find(folderIdentity(), existing);
            if (first && *first != target_.name) {
                clashesWith = *first;
                errno = EEXIST;
                return false;
            }
        }
        // An earlier file is replaced whole: the new one takes a name of its own first.
        for (int attempt = 0; unnamed && temporaryName_.empty() && attempt < 100; ++attempt) {
            const std::string name = names_->next();
            if (nameUnnamed(name))
                temporaryName_ = name;
            else if (errno != EEXIST)
                return false;
        }
        if (temporaryName_.empty() || ::renameat(dirFd, temporaryName_.c_str(), dirFd, to) != 0)
            return false;
    }
    temporaryName_.clear();
    // Where numbers are given per name, the copy is known by what its file system made of its times.
    struct stat copy = created;
    if (named.numbersPerName())
        ::fstat(fd_.get(), &copy);
    named.add(folderIdentity(), target_.name, copy);
    return true;
}

FileIdentity FileCopyWriter::folderIdentity() const {
    struct stat st;
    if (target_.folder == FileIdentity{} && ::fstat(target_.dirFd, &st) == 0)
        return FileIdentity::of(st);
    return target_.folder;
}

bool FileCopyWriter::closeNamed(const std::string& rootPath) {
    if (::close(fd_.release()) == 0)
        return true;
    Diagnostics::log(failureAt("Close", rootPath, target_.name));
    // Only the copy itself is taken away: whatever has the name now was not made by this writer.
    struct stat now;
    if (::fstatat(target_.dirFd, target_.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        now.st_dev == named_.st_dev && now.st_ino == named_.st_ino)
        ::unlinkat(target_.dirFd, target_.name.c_str(), 0);
    ok = false;
    return false;
}

void FileCopyWriter::removeLeftovers(int dirFd, const TemporaryNames& names,
                                     const std::function<void(const std::string&)>& removed) {
    const int listed = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0)
        return;
    DIR* dir = ::fdopendir(listed);
    if (!dir) {
        ::close(listed);
        return;
    }
    std::vector<std::string> leftovers;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.' && names.isLeftover(entry->d_name))
            leftovers.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    for (const auto& name : leftovers) {
        struct stat st;
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            ::unlinkat(dirFd, name.c_str(), 0) == 0)
            removed(name);
    }
}
