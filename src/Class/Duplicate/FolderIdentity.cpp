/*
 * Finds out whether the source and destination folders of a copy overlap, even when they are
 * reached through different mounts. FolderIdentity::of() resolves a folder to its device, inode
 * and path on the volume; liesInside() compares two such identities. overlapRefusal() reads the
 * mount table once, so that all roots are judged against the same state, and returns the first
 * conflict it meets.
 */
#include "Duplicate/FolderIdentity.h"

#include <cstdlib>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {
std::optional<std::string> realPath(const std::string& path) {
    // Given a null buffer, realpath allocates the result itself, so it has to be freed once
    // copied.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        return std::nullopt;
    std::string out = resolved;
    std::free(resolved);
    return out;
}

// path is folder itself or lies below it, component by component.
bool isAtOrBelow(const std::string& path, const std::string& folder) {
    if (folder == "/" || path == folder)
        return true;
    // The slash test keeps "/database" from counting as below "/data".
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '/';
}

std::string joined(const std::string& root, const std::string& rest) {
    if (rest.empty())
        return root;
    // A non-empty rest starts with a slash, so adding it to "/" would double the slash.
    return root == "/" ? rest : root + rest;
}

std::string majorMinor(dev_t device) {
    return std::to_string(major(device)) + ":" + std::to_string(minor(device));
}
} // namespace

std::optional<FolderIdentity> FolderIdentity::of(const std::string& folder, const MountInfo& mounts) {
    const auto real = realPath(folder);
    struct stat st;
    if (!real || ::stat(real->c_str(), &st) != 0)
        return std::nullopt;
    FolderIdentity identity;
    identity.device = st.st_dev;
    identity.inode = st.st_ino;
    // The mount the real path is reached through: the deepest mount point above it, and of mounts stacked
    // on one point the last, which hides the others.
    const MountInfo::Entry* through = nullptr;
    // The >= lets a later entry with an equally long mount point replace an earlier one, which
    // picks the top of a stack of mounts.
    for (const auto& entry : mounts.entries) {
        if (isAtOrBelow(*real, entry.mountPoint) &&
            (!through || entry.mountPoint.size() >= through->mountPoint.size()))
            through = &entry;
    }
    // If the devices differ, the path stays empty and liesInside() can recognise only the very
    // same folder, by its inode.
    if (through && through->majorMinor == majorMinor(st.st_dev)) {
        // With a mount at "/mnt/a" whose root is "/photos", the folder "/mnt/a/2024" leaves
        // "/2024" and becomes "/photos/2024".
        const std::string rest =
            through->mountPoint == "/" ? *real : real->substr(through->mountPoint.size());
        identity.pathOnVolume = joined(through->root, rest == "/" ? "" : rest);
    }
    return identity;
}

bool FolderIdentity::liesInside(const FolderIdentity& outer) const {
    // Inode numbers are unique only within one device, so this must come before the inode test.
    if (device != outer.device)
        return false;
    if (inode == outer.inode)
        return true;
    return !pathOnVolume.empty() && !outer.pathOnVolume.empty() &&
           isAtOrBelow(pathOnVolume, outer.pathOnVolume);
}

std::optional<std::string> overlapRefusal(const std::string& source,
                                          const std::vector<std::string>& destinations) {
    const MountInfo mounts = MountInfo::read("/proc/self/mountinfo");
    const auto sourceIdentity = FolderIdentity::of(source, mounts);
    std::vector<std::optional<FolderIdentity>> seen;
    const auto overlap = [](const std::optional<FolderIdentity>& a, const std::optional<FolderIdentity>& b) {
        // Both directions count, as either folder may contain the other.
        return a && b && (a->liesInside(*b) || b->liesInside(*a));
    };
    for (const auto& destination : destinations) {
        auto identity = FolderIdentity::of(destination, mounts);
        if (overlap(identity, sourceIdentity))
            return "the destination " + destination + " and the source contain one another";
        for (const auto& other : seen) {
            if (overlap(identity, other))
                return "the destination " + destination + " is given twice or lies inside another one";
        }
        // Added only after the checks, so a destination is never compared with itself and each
        // pair is compared once.
        seen.push_back(std::move(identity));
    }
    return std::nullopt;
}
