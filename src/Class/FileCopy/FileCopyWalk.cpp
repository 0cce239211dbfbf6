#include "FileCopyWalk.h"

#include "FileCopy/TaskLane.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The folder name in parent, if it is still the one seen before.
FileHandle reopen(int parent, const std::string& name, const FileIdentity& identity) {
    FileHandle fd(::openat(parent, name.c_str(), FileCopyWalk::kFolderFlags));
    struct stat st;
    if (!fd || ::fstat(fd.get(), &st) != 0)
        return {};
    if (FileIdentity::of(st) != identity) {
        errno = ESTALE;
        return {};
    }
    return fd;
}

// Only the handles go: identities, paths, names and the available flags stay, and reopenLevel
// relies on them to restore the level.
void letGo(FileCopyWalk::Level& level) {
    level.source.fd.reset();
    for (auto& side : level.destinations)
        side.fd.reset();
}

// Opens again the handles of stack[k] and of the levels between it and the nearest ancestor that still
// has them. A source folder that is not the one entered fails with everything below it; a destination
// folder that is not is left out on that destination.
bool reopenLevel(std::vector<FileCopyWalk::Level>& stack, std::size_t k, FileCopyWalk::Visitor& visitor) {
    std::size_t open = k;
    while (open > 0 && !stack[open].source.fd)
        --open;
    for (std::size_t m = open + 1; m <= k; ++m) {
        auto& parent = stack[m - 1];
        auto& level = stack[m];
        level.source.fd = reopen(parent.source.fd.get(), level.name, level.source.identity);
        if (!level.source.fd) {
            const int error = errno;
            visitor.folderFailed(level.source.path, error);
            for (std::size_t n = m; n <= k; ++n)
                stack[n].failed = true;
            return false;
        }
        for (std::size_t i = 0; i < level.destinations.size(); ++i) {
            auto& side = level.destinations[i];
            if (!side.available)
                continue;
            if (parent.destinations[i].fd)
                side.fd = reopen(parent.destinations[i].fd.get(), level.name, side.identity);
            side.available = side.fd.valid();
        }
        // Only the deepest levels keep their handles (the top level always does): a parent beyond them
        // goes once its child is open.
        if (m - 1 >= 1 && m - 1 + FileCopyWalk::kOpenLevels <= k)
            letGo(parent);
    }
    return true;
}

// Where the entry name of level goes on every destination (-1 where its folder is not available there).
void fileTargets(const FileCopyWalk::Level& level, const std::string& name,
                 std::vector<FileCopyTarget>& targets) {
    targets.resize(level.destinations.size());
    for (std::size_t i = 0; i < targets.size(); ++i) {
        const FileCopyWalk::Side& side = level.destinations[i];
        targets[i].dirFd = side.available ? side.fd.get() : -1;
        targets[i].name = name;
        targets[i].folder = side.identity;
    }
}

// The names of the folder's entries, or those listed before the listing failed (reported); false, with
// the failure reported, where none could be listed.
bool listNames(int folderFd, const std::string& path, FileCopyWalk::Visitor& visitor,
               std::vector<std::string>& names) {
    if (FileCopyWalk::readNames(folderFd, names))
        return true;
    const int error = errno;
    if (names.empty()) {
        visitor.folderFailed(path, error);
        return false;
    }
    visitor.listingBrokeOff(path, error, names.size());
    return true;
}

// Opens the source folder name of parent and the same folder on every destination (made where missing)
// into child; false, with the failure reported, where the source folder cannot be opened or read.
bool enterChild(const FileCopyWalk::Level& parent, const std::string& name, const std::string& path,
                FileCopyWalk::Visitor& visitor, FileCopyWalk::Level& child) {
    child.name = name;
    child.source.path = path;
    child.source.fd.reset(::openat(parent.source.fd.get(), name.c_str(), FileCopyWalk::kFolderFlags));
    if (!child.source.fd || ::fstat(child.source.fd.get(), &child.attributes) != 0) {
        const int error = errno;
        visitor.folderFailed(path, error);
        return false;
    }
    if (!listNames(child.source.fd.get(), path, visitor, child.names))
        return false;
    child.source.identity = FileIdentity::of(child.attributes);
    child.source.available = true;
    child.destinations.resize(parent.destinations.size());
    for (std::size_t i = 0; i < parent.destinations.size(); ++i) {
        auto& side = child.destinations[i];
        side.path = parent.destinations[i].path + "/" + name;
        if (!parent.destinations[i].available)
            continue;
        side.fd = visitor.openDestinationFolder(i, parent.destinations[i].fd.get(), name, side.path,
                                                child.attributes, side.created);
        struct stat dst;
        side.available = side.fd && ::fstat(side.fd.get(), &dst) == 0;
        if (!side.available)
            continue;
        side.identity = FileIdentity::of(dst);
        visitor.enteredFolder(i, side, child.names.size());
    }
    return true;
}
} // namespace

bool FileCopyWalk::readNames(int folderFd, std::vector<std::string>& names) {
    // A handle of its own: the listing moves its position.
    const int listed = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0)
        return false;
    // On success the stream owns listed and closedir closes it; on failure it is still ours to
    // close.
    DIR* dir = ::fdopendir(listed);
    if (!dir) {
        const int error = errno;
        ::close(listed);
        errno = error;
        return false;
    }
    // readdir returns null both at the end and on an error; only errno tells them apart, so it is
    // cleared first.
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    const int error = errno;
    ::closedir(dir);
    errno = error;
    return error == 0;
}

void FileCopyWalk::run(Level top, Visitor& visitor) {
    std::vector<Level> stack;
    if (!listNames(top.source.fd.get(), top.source.path, visitor, top.names))
        return;
    stack.push_back(std::move(top));
    std::vector<FileCopyTarget> targets;
    TaskLane* const lane = visitor.sourceLane();
    const SourcePrefetch::SkipRule skip = [&visitor](const std::string& path, const struct stat* attributes) {
        return visitor.skip(path, attributes);
    };
    while (!stack.empty()) {
        if (visitor.stopRequested())
            return;
        const std::size_t depth = stack.size() - 1;
        Level& level = stack.back();
        if (level.failed || level.next == level.names.size()) {
            if (!level.failed && (level.source.fd || reopenLevel(stack, depth, visitor)))
                visitor.finishFolder(stack.back());
            stack.pop_back();
            continue;
        }
        if (!level.source.fd && !reopenLevel(stack, depth, visitor))
            continue;
        const std::size_t index = level.next++;
        const std::string& name = level.names[index];
        const int sourceFd = level.source.fd.get();
        level.prefetch.before(sourceFd, level.names, index, lane, level.source.path, skip);
        const std::string path = level.source.path + "/" + name;
        SourcePrefetch::Entry* ahead = lane ? level.prefetch.ready(index, *lane) : nullptr;
        struct stat st;
        bool exists;
        if (ahead) {
            exists = ahead->exists;
            st = ahead->attributes;
            if (ahead->skipped)
                continue;
        } else {
            exists = ::fstatat(sourceFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
            if (visitor.skip(path, exists ? &st : nullptr))
                continue;
        }
        if (!exists || !S_ISDIR(st.st_mode)) {
            fileTargets(level, name, targets);
            visitor.copyFile(sourceFd, name, path, exists ? &st : nullptr, targets, ahead,
                             level.names.size() - level.next);
            continue;
        }

        Level child;
        if (!enterChild(level, name, path, visitor, child))
            continue;
        stack.push_back(std::move(child));
        if (stack.size() > kOpenLevels + 1)
            letGo(stack[stack.size() - 1 - kOpenLevels]);
    }
}
