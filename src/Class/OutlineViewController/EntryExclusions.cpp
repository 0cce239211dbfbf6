/*
 * Decides from an entry's path, name and attributes whether the tree and the size count leave it
 * out, testing for symbolic links, hidden extensions, dot names, two home folders and system
 * folder names in turn.
 */
#include "EntryExclusions.h"

#include "System/MachineSettings.h"

EntryExclusions::EntryExclusions(const MachineSettings& settings)
    : libraryPath_(settings.homeFolder() + "/Library"), publicPath_(settings.homeFolder() + "/Public") {}

bool EntryExclusions::excludes(const std::string& testPath, const std::string& name,
                               const std::optional<ItemAttributes>& attributes, bool bandException) const {
    if (attributes && attributes->type == ItemAttributes::Type::symbolicLink)
        return true;
    const bool hidden = attributes && attributes->extensionHidden;
    if (hidden && !(bandException && testPath.find(".band") != std::string::npos))
        return true;
    if (name.starts_with("."))
        return true;
    // Only an exact match is dropped: a path below one of these folders, such as "/Library/Caches"
    // under the home folder, passes this test.
    if (testPath == libraryPath_ || testPath == publicPath_)
        return true;
    for (const char* systemFolder :
         {"System Volume Information", "Temporary Items", "Network Trash Folder"}) {
        if (testPath.find(systemFolder) != std::string::npos)
            return true;
    }
    return false;
}

std::string joinPath(const std::string& parent, const std::string& name) {
    if (parent.empty() || parent.back() == '/')
        return parent + name;
    return parent + "/" + name;
}
