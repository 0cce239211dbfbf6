/*
 * Decides which entries the tree and the copy leave out. Both rules look at the entry's own
 * attributes first and end in the same check of its path, which works on text alone. Only the
 * copy's rule may go back to the file system, for the hide-extension flag.
 */
#include "EntryExclusions.h"

#include "System/MachineSettings.h"

EntryExclusions::EntryExclusions(const MachineSettings& settings)
    : libraryPath_(settings.homeFolder() + "/Library"), publicPath_(settings.homeFolder() + "/Public") {}

bool EntryExclusions::inLeftOutFolder(const std::string& path) const {
    // Library and Public match only as the exact path, while the system folder names match
    // anywhere in it, so entries below those are caught as well.
    if (path == libraryPath_ || path == publicPath_)
        return true;
    for (const char* systemFolder : kSystemFolders) {
        if (path.find(systemFolder) != std::string::npos)
            return true;
    }
    return false;
}

bool EntryExclusions::excludes(const std::string& testPath, const std::string& name,
                               const std::optional<ItemAttributes>& attributes, bool bandException) const {
    if (attributes && attributes->type == ItemAttributes::Type::symbolicLink)
        return true;
    const bool hidden = attributes && attributes->extensionHidden;
    // Being spared here is not yet being kept: a flagged entry inside a ".band" package must still
    // pass the name and folder checks below.
    if (hidden && !(bandException && testPath.find(".band") != std::string::npos))
        return true;
    if (name.starts_with("."))
        return true;
    return inLeftOutFolder(testPath);
}

bool EntryExclusions::copySkips(const std::string& path, const struct stat* attributes,
                                bool bHiddenFiles) const {
    if (attributes && S_ISLNK(attributes->st_mode))
        return true;
    // The attribute is read only where it can matter: it costs a system call per entry.
    if (attributes && !bHiddenFiles && path.find(".band") == std::string::npos && isExtensionHidden(path))
        return true;
    return inLeftOutFolder(path);
}

std::string joinPath(const std::string& parent, const std::string& name) {
    // A parent of "/" gives "/a" and not "//a"; an empty parent gives the bare name, with no
    // leading slash.
    if (parent.empty() || parent.back() == '/')
        return parent + name;
    return parent + "/" + name;
}
