#pragma once

#include "Result.h"

#include <set>
#include <string>

// The folder under the volumes root a volume is mounted on where no disk daemon picks one: named after
// the volume's label, never a folder that holds something or is itself a mount point.
namespace MountFolder {

// The label as one folder name: "/" and control characters become "_"; no label (or "." or "..") is
// "Untitled".
std::string nameFor(const std::string& label);
// The n-th name tried for a volume: "NAME", then "NAME 2", "NAME 3", ...
std::string candidate(const std::string& name, int number);

struct Made {
    std::string path;
    bool created = false; // made here, so it is removed again when the mount fails
};
// The first free candidate below volumesRoot (made with its parents when missing): a folder that does not
// exist yet, or an empty real folder that is not a mount point. Paths in taken are skipped (mounts under
// way).
Result<Made> make(const std::string& volumesRoot, const std::string& label,
                  const std::set<std::string>& taken);

} // namespace MountFolder
