#pragma once

#include "ItemAttributes.h"

#include <optional>
#include <string>

struct MachineSettings;

// The entries of a source volume that are never offered for copying and never counted.
class EntryExclusions {
public:
    explicit EntryExclusions(const MachineSettings& settings);

    // testPath is the entry's folder path joined with its name. The tree keeps a hidden-extension entry
    // whose path contains ".band" (bandException true); the size count drops every hidden-extension entry.
    bool excludes(const std::string& testPath, const std::string& name,
                  const std::optional<ItemAttributes>& attributes, bool bandException) const;

private:
    std::string libraryPath_;
    std::string publicPath_;
};

// parent and name joined with one separator.
std::string joinPath(const std::string& parent, const std::string& name);
