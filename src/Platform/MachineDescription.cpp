#include "MachineDescription.h"

#include "AtomicFile.h"
#include "JsonCheck.h"
#include "WorldFileFormat.h"

#include "System/TextEncoding.h"

#include <cmath>
#include <cstdint>
#include <set>

#include <nlohmann/json.hpp>

using nlohmann::json;
using nlohmann::ordered_json;

namespace {
// format() writes this name and the version below, and parse() passes both to the header check, so
// the two methods stay in step through these constants.
constexpr const char* formatName = "ulvane-machine";
constexpr int formatVersion = 1;
constexpr std::size_t maxFileSize = 1024 * 1024;
constexpr std::string_view volumesPrefix = "Volumes/";

// An integer too large for 64 bits: the parser keeps the ones beyond 64 unsigned bits as floating point.
bool isIntegerOutOfRange(const json& value) {
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX);
    if (value.is_number_float()) {
        const double number = value.get<double>();
        return std::floor(number) == number && std::fabs(number) >= 9.2233720368547758e18;
    }
    return false;
}

Failure checkDevice(const std::string& device) {
    // "/dev/" has 5 characters, so a text of exactly that size names no node.
    if (device.rfind("/dev/", 0) != 0 || device.size() == 5)
        return "device " + TextEncoding::quotedForDisplay(device) + " must be a node under /dev/";
    // Bytes are compared as unsigned char: with a signed char the bytes of a multi-byte UTF-8
    // character would be negative and count as control characters. Unlike in checkFolderName(),
    // the space is refused too.
    for (unsigned char c : device) {
        if (c <= ' ' || c == 0x7f)
            return "device " + TextEncoding::quotedForDisplay(device) +
                   " must not contain blanks or control characters";
    }
    if (!TextEncoding::isValidUtf8(device))
        return "device " + TextEncoding::quotedForDisplay(device) + " is not valid UTF-8";
    return std::nullopt;
}
} // namespace

// Expects a directory that is "/" or begins with "Volumes/", as check() ensures. "Volumes/Backup"
// gives "Backup"; a text shorter than the 8-character prefix, such as "Vol", would make substr
// throw.
std::string MountEntry::volumeName() const {
    return isStartup() ? std::string() : directory.substr(volumesPrefix.size());
}

// Compares the whole device text and returns the first match. The pointer leads into mounts, so it
// is valid only until that vector changes or the description is destroyed.
const MountEntry* MachineDescription::mountOf(std::string_view device) const {
    for (const MountEntry& mount : mounts) {
        if (mount.device == device)
            return &mount;
    }
    return nullptr;
}

Failure MachineDescription::checkFolderName(std::string_view name) {
    if (name.empty())
        return std::string("the name is empty");
    if (name == "." || name == "..")
        return "the name " + TextEncoding::quotedForDisplay(name) + " is not allowed";
    if (name.size() > 255)
        return std::string("the name is longer than 255 bytes");
    if (!TextEncoding::isValidUtf8(name))
        return std::string("the name is not valid UTF-8");
    // A space is allowed here, since volume names may contain one; only bytes below it and 0x7f
    // are refused.
    for (unsigned char c : name) {
        if (c == '/')
            return "the name " + TextEncoding::quotedForDisplay(name) + " must not contain \"/\"";
        if (c < ' ' || c == 0x7f)
            return "the name " + TextEncoding::quotedForDisplay(name) +
                   " must not contain control characters";
    }
    return std::nullopt;
}

Failure MachineDescription::check(const MachineDescription& machine) {
    if (auto error = checkFolderName(machine.loginName))
        return "login name: " + *error;
    if (machine.machineModel && !TextEncoding::isValidUtf8(*machine.machineModel))
        return std::string("machine model: not valid UTF-8");
    if (machine.deviceNodePrefix.rfind("/dev/", 0) != 0 ||
        !TextEncoding::isValidUtf8(machine.deviceNodePrefix))
        return "device-node prefix " + TextEncoding::quotedForDisplay(machine.deviceNodePrefix) +
               " must begin with /dev/";
    std::set<std::string> devices;
    std::set<std::string> directories;
    for (std::size_t i = 0; i < machine.mounts.size(); ++i) {
        const MountEntry& mount = machine.mounts[i];
        const std::string where =
            "mount " + std::to_string(i) + " (" + TextEncoding::quotedForDisplay(mount.device) + ")";
        if (auto error = checkDevice(mount.device))
            return where + ": " + *error;
        if (!mount.isStartup()) {
            if (mount.directory.rfind(volumesPrefix, 0) != 0)
                return where + ": directory " + TextEncoding::quotedForDisplay(mount.directory) +
                       " must be \"/\" or \"Volumes/NAME\"";
            if (auto error = checkFolderName(mount.volumeName()))
                return where + ": directory " + TextEncoding::quotedForDisplay(mount.directory) + ": " +
                       *error;
        }
        if (mount.blocks <= 0)
            return where + ": \"blocks\" must be a positive number of 512-byte blocks";
        if (mount.usedBlocks < 0 || mount.usedBlocks > mount.blocks)
            return where + ": \"usedBlocks\" must be between 0 and \"blocks\"";
        if (!devices.insert(mount.device).second)
            return where + ": the device is mounted twice";
        if (!directories.insert(mount.directory).second)
            return where + ": directory " + TextEncoding::quotedForDisplay(mount.directory) +
                   " is used twice";
    }
    return std::nullopt;
}

Result<MachineDescription> MachineDescription::parse(std::string_view text) {
    using R = Result<MachineDescription>;
    if (auto error = JsonCheck::checkSyntax(text, 8))
        return R::failure(*error);
    const json document = json::parse(text, nullptr, false);
    if (auto error = WorldFileFormat::checkHeader(
            document, "the machine description", formatName, formatVersion,
            {"format", "version", "loginName", "machineModel", "deviceNodePrefix", "mounts"}))
        return R::failure(*error);

    MachineDescription machine;
    const auto login = document.find("loginName");
    if (login == document.end() || !login->is_string())
        return R::failure("missing \"loginName\" (a string)");
    machine.loginName = login->get<std::string>();
    const auto model = document.find("machineModel");
    if (model != document.end()) {
        if (!model->is_string())
            return R::failure("\"machineModel\" must be a string");
        machine.machineModel = model->get<std::string>();
    }
    const auto prefix = document.find("deviceNodePrefix");
    if (prefix != document.end()) {
        if (!prefix->is_string())
            return R::failure("\"deviceNodePrefix\" must be a string");
        machine.deviceNodePrefix = prefix->get<std::string>();
    }
    const auto mounts = document.find("mounts");
    if (mounts == document.end() || !mounts->is_array())
        return R::failure("missing \"mounts\" (an array)");
    for (std::size_t i = 0; i < mounts->size(); ++i) {
        const json& node = (*mounts)[i];
        const std::string where = "mount " + std::to_string(i);
        if (!node.is_object())
            return R::failure(where + ": must be an object");
        for (const auto& [key, ignored] : node.items()) {
            if (key != "device" && key != "directory" && key != "blocks" && key != "usedBlocks")
                return R::failure(where + ": unknown key " + TextEncoding::quotedForDisplay(key));
        }
        const auto device = node.find("device");
        const auto directory = node.find("directory");
        const auto blocks = node.find("blocks");
        if (device == node.end() || !device->is_string())
            return R::failure(where + ": missing \"device\" (a string)");
        if (directory == node.end() || !directory->is_string())
            return R::failure(where + ": missing \"directory\" (a string)");
        if (blocks != node.end() && isIntegerOutOfRange(*blocks))
            return R::failure(where + ": \"blocks\" is out of range");
        if (blocks == node.end() || !blocks->is_number_integer())
            return R::failure(where + ": missing \"blocks\" (an integer)");
        const auto used = node.find("usedBlocks");
        if (used != node.end() && (isIntegerOutOfRange(*used) || !used->is_number_integer()))
            return R::failure(where + ": \"usedBlocks\" must be an integer");
        machine.mounts.push_back({device->get<std::string>(), directory->get<std::string>(),
                                  blocks->get<std::int64_t>(),
                                  used == node.end() ? 0 : used->get<std::int64_t>()});
    }
    if (auto error = check(machine))
        return R::failure(*error);
    return R::success(std::move(machine));
}

Result<MachineDescription> MachineDescription::load(const std::filesystem::path& file) {
    return WorldFileFormat::load(file, maxFileSize, &MachineDescription::parse);
}

std::string MachineDescription::format(const MachineDescription& machine) {
    ordered_json mounts = ordered_json::array();
    for (const MountEntry& mount : machine.mounts) {
        ordered_json entry = {
            {"device", mount.device}, {"directory", mount.directory}, {"blocks", mount.blocks}};
        if (mount.usedBlocks > 0)
            entry["usedBlocks"] = mount.usedBlocks;
        mounts.push_back(std::move(entry));
    }
    ordered_json document = {
        {"format", formatName}, {"version", formatVersion}, {"loginName", machine.loginName}};
    if (machine.machineModel)
        document["machineModel"] = *machine.machineModel;
    if (machine.deviceNodePrefix != defaultDeviceNodePrefix)
        document["deviceNodePrefix"] = machine.deviceNodePrefix;
    document["mounts"] = mounts;
    return document.dump(2, ' ', false, ordered_json::error_handler_t::replace) + "\n";
}

Failure MachineDescription::save(const MachineDescription& machine, const std::filesystem::path& file) {
    if (auto error = check(machine))
        return "refusing to write " + file.string() + ": " + *error;
    return AtomicFile::write(file, format(machine));
}
