/*
 * Remembers copies per folder, keyed by device and inode, and later recognises an existing file as
 * one of them by inode number, or by size and modification time where numbersPerName_ is set.
 */
#include "NamedCopies.h"

void NamedCopies::add(const FileIdentity& folder, const std::string& name, const struct stat& copy) {
    folders_[key(folder)].push_back({name, copy.st_ino, copy.st_size, copy.st_mtim});
}

const std::string* NamedCopies::find(const FileIdentity& folder, const struct stat& existing) const {
    const auto found = folders_.find(key(folder));
    if (found == folders_.end())
        return nullptr;
    for (const Copy& copy : found->second) {
        // Times must agree to the nanosecond: equal sizes with tv_nsec 0 and 500 are different
        // copies.
        const bool same = numbersPerName_ ? copy.size == existing.st_size &&
                                                copy.modified.tv_sec == existing.st_mtim.tv_sec &&
                                                copy.modified.tv_nsec == existing.st_mtim.tv_nsec
                                          : copy.inode == existing.st_ino;
        // Points into the folder's list, so a later add or leave for that folder can invalidate
        // it.
        if (same)
            return &copy.name;
    }
    return nullptr;
}
