#pragma once

#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "System/MountInfo.h"

// A folder as its volume knows it, whatever path it was reached by: bind mounts and second mounts of one
// volume show the same folder at several paths, and only the device, the inode and the folder's place on
// the volume tell that two paths are one folder or that one lies inside the other.
struct FolderIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    // The folder's path from the volume's own top folder ("/photos/2024"): the root of the mount it was
    // reached through, as the mount table gives it, followed by the rest of its real path. Empty when no
    // mount of the folder's device holds its real path.
    std::string pathOnVolume;

    // Absent when the folder cannot be looked at.
    static std::optional<FolderIdentity> of(const std::string& folder, const MountInfo& mounts);

    // This folder itself or one of its ancestors on the volume is the other folder.
    bool liesInside(const FolderIdentity& outer) const;
};

// Why copying source into the destinations would copy into a folder being read, or twice into one folder:
// "the destination D and the source contain one another", "the destination D is given twice or lies
// inside another one"; absent when no two roots overlap. The roots are compared as the kernel's mount
// table of this process shows them; a root that cannot be looked at is compared with nothing.
std::optional<std::string> overlapRefusal(const std::string& source,
                                          const std::vector<std::string>& destinations);
