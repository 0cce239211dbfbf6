#pragma once

#include "Result.h"

#include <filesystem>
#include <map>
#include <string>

// The settings of the program's additions (hash manifests and the like): one small JSON object of
// switches in a file under the XDG config folder. No file means every addition is off, and the file is
// written only when a setting changes, so that a user who never touches one leaves no trace.
class AdditionSettings {
public:
    static constexpr const char* kWriteHashManifests = "writeHashManifests";

    // Reads the file; a file that is missing, unreadable or not such an object leaves every switch off
    // (loadProblem() says why for the last two).
    explicit AdditionSettings(std::filesystem::path file);
    // $XDG_CONFIG_HOME (when absolute), else $HOME/.config, then "ulvane-tessaro/additions.json".
    static std::filesystem::path defaultFile();

    bool writeHashManifests() const { return value(kWriteHashManifests); }
    Failure setWriteHashManifests(bool on) { return setValue(kWriteHashManifests, on); }

    bool value(const std::string& key) const;
    // Writes the file (creating its folder) when the value changes; the other switches are kept.
    Failure setValue(const std::string& key, bool on);
    const std::string& loadProblem() const { return loadProblem_; }
    const std::filesystem::path& file() const { return file_; }

private:
    std::filesystem::path file_;
    std::map<std::string, bool> values_;
    std::string loadProblem_;
};
