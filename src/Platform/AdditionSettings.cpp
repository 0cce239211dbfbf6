/*
 * Loads a flat JSON object of switches into a map once, in the constructor, and answers lookups
 * from that map without touching the disk again. A change runs the other way: setValue builds the
 * new set in a copy, writes the file and only then replaces the map. A failed write therefore
 * leaves the map as it was.
 */
#include "AdditionSettings.h"

#include "AtomicFile.h"
#include "JsonCheck.h"
#include "MachineSettingsFactory.h"

#include <cstdlib>
#include <system_error>

#include <pwd.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;

namespace {
constexpr std::size_t kLargestFile = 1 << 16;

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}
} // namespace

AdditionSettings::AdditionSettings(fs::path file) : file_(std::move(file)) {
    std::error_code error;
    // symlink_status does not follow a link, so a dangling link still counts as present and its
    // failed read ends up in loadProblem_.
    if (!fs::exists(fs::symlink_status(file_, error)))
        return;
    const auto text = AtomicFile::read(file_, kLargestFile);
    if (!text) {
        loadProblem_ = text.error();
        return;
    }
    // The parse below throws on malformed text, so the syntax check has to come first.
    if (auto failure = JsonCheck::checkSyntax(text.value(), 2)) {
        loadProblem_ = file_.string() + ": " + *failure;
        return;
    }
    const auto document = nlohmann::json::parse(text.value());
    if (!document.is_object()) {
        loadProblem_ = file_.string() + ": not a JSON object";
        return;
    }
    for (const auto& [key, value] : document.items()) {
        if (value.is_boolean())
            values_[key] = value.get<bool>();
    }
}

fs::path AdditionSettings::defaultFile() {
    fs::path configHome = environment("XDG_CONFIG_HOME");
    // An unset and an empty variable both arrive here as an empty path, which is not absolute
    // either.
    if (!configHome.is_absolute()) {
        const passwd* entry = ::getpwuid(::getuid());
        configHome = fs::path(MachineSettingsFactory::liveHomeFolder(
                         environment("HOME"), entry && entry->pw_dir ? entry->pw_dir : "")) /
                     ".config";
    }
    return configHome / "ulvane-tessaro" / "additions.json";
}

bool AdditionSettings::value(const std::string& key) const {
    const auto found = values_.find(key);
    return found != values_.end() && found->second;
}

Failure AdditionSettings::setValue(const std::string& key, bool on) {
    // A switch missing from the map reads as off, so turning it off writes nothing.
    if (value(key) == on)
        return std::nullopt;
    auto values = values_;
    values[key] = on;
    nlohmann::json document = nlohmann::json::object();
    for (const auto& [name, switchedOn] : values)
        document[name] = switchedOn;
    std::error_code error;
    fs::create_directories(file_.parent_path(), error);
    if (error)
        return "cannot create " + file_.parent_path().string() + ": " + error.message();
    if (auto failure = AtomicFile::write(file_, document.dump(4) + "\n"))
        return failure;
    values_ = std::move(values);
    loadProblem_.clear();
    return std::nullopt;
}
