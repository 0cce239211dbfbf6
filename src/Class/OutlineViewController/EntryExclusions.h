#pragma once

#include "ItemAttributes.h"

#include <optional>
#include <string>

#include <sys/stat.h>

struct MachineSettings;

// What is left out of a source volume, both rules side by side: the tree's (what is offered for copying
// and counted) and the copy's (what a copy leaves out of the folders it walks). They share the links,
// the home folder's Library and Public, and the system's scratch folders (kSystemFolders), and they
// differ on purpose:
// - a name beginning with "." is never shown in the tree, but a folder's dot-files are copied with it:
//   the tree shows what the user may tick, the copy takes whole what was ticked;
// - the hide-extension flag: the tree keeps such an entry only inside a ".band" package and only where
//   asked (bandException; the size count drops every one), the copy keeps every one inside a ".band"
//   package, and all of them when bHiddenFiles is on (the copy's option: nothing in the window sets it).
// Both rules are const and read only what the constructor set, so that any thread may ask: the copy asks
// on its source lane for the entries ahead as well as on its own thread.
class EntryExclusions {
public:
    explicit EntryExclusions(const MachineSettings& settings);

    // The tree's rule. testPath is the entry's folder path joined with its name. The tree keeps a
    // hidden-extension entry whose path contains ".band" (bandException true); the size count drops every
    // hidden-extension entry.
    bool excludes(const std::string& testPath, const std::string& name,
                  const std::optional<ItemAttributes>& attributes, bool bandException) const;
    // The copy's rule. path is the item's full path; attributes its own (a link not followed), nullptr
    // where they cannot be read: then neither the link nor the hide-extension rule holds.
    bool copySkips(const std::string& path, const struct stat* attributes, bool bHiddenFiles) const;

private:
    // The home folder's Library or Public, or anything in a system scratch folder.
    bool inLeftOutFolder(const std::string& path) const;

    static constexpr const char* kSystemFolders[] = {"System Volume Information", "Temporary Items",
                                                     "Network Trash Folder"};
    std::string libraryPath_;
    std::string publicPath_;
};

// parent and name joined with one separator.
std::string joinPath(const std::string& parent, const std::string& name);
