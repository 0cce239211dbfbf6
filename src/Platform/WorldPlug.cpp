/*
 * Reads and writes plug files, and attaches their subtree to a world's registry or takes an entry
 * out again. parse and format convert between text and a Plug. plug and unplug load the registry
 * and the machine description, check the change in memory, and only then write files and move
 * volume folders. The device nodes of the subtree tie the two descriptions together: they decide
 * which mounts belong to it. Neither method takes a WorldLock, so the caller must hold one.
 */
#include "WorldPlug.h"

#include "AtomicFile.h"
#include "JsonCheck.h"
#include "RegistryEditing.h"
#include "RegistrySnapshot.h"
#include "WorldFileFormat.h"

#include "System/TextEncoding.h"

#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

using nlohmann::json;
using nlohmann::ordered_json;

namespace {
constexpr const char* formatName = "ulvane-plug";
constexpr int formatVersion = 1;

} // namespace

Result<WorldPlug::Plug> WorldPlug::parse(std::string_view text) {
    using R = Result<Plug>;
    // Syntax and nesting are checked before json::parse builds any value.
    if (auto error = JsonCheck::checkSyntax(text, 2 * RegistrySnapshot::maxEntryDepth +
                                                      2 * RegistrySnapshot::maxTableDepth + 8))
        return R::failure(*error);
    // With false as the last argument json::parse does not throw; a text it cannot read becomes a
    // discarded value, which checkHeader refuses because it is not an object.
    const json document = json::parse(text, nullptr, false);
    if (auto error =
            WorldFileFormat::checkHeader(document, "a plug file", formatName, formatVersion,
                                         {"format", "version", "parent", "classes", "entry", "mounts"}))
        return R::failure(*error);
    Plug plug;
    const auto parent = document.find("parent");
    if (parent == document.end() || !parent->is_string() ||
        parent->get<std::string>().rfind("IOService:/", 0) != 0)
        return R::failure(
            "missing \"parent\" (the registry path of the entry to attach to, \"IOService:/...\")");
    plug.parentPath = parent->get<std::string>();
    if (const auto classes = document.find("classes"); classes != document.end()) {
        if (!classes->is_object())
            return R::failure("\"classes\" must be an object from class name to superclass name");
        for (const auto& [className, superclass] : classes->items()) {
            if (!superclass.is_string())
                return R::failure("class hierarchy: the superclass of " +
                                  TextEncoding::quotedForDisplay(className) + " must be a string");
            plug.classes.emplace(className, superclass.get<std::string>());
        }
    }
    const auto entry = document.find("entry");
    if (entry == document.end())
        return R::failure("missing \"entry\" (the subtree to attach)");
    // parseEntry takes text, so the subtree is turned back into JSON first.
    auto subtree = RegistrySnapshot::parseEntry(entry->dump(), plug.parentPath);
    if (!subtree)
        return R::failure(subtree.error());
    plug.entry = std::move(subtree.value());
    if (const auto mounts = document.find("mounts"); mounts != document.end()) {
        // The mounts are read as a machine description of their own, so they meet the same rules.
        json machine = {
            {"format", "ulvane-machine"}, {"version", 1}, {"loginName", "plug"}, {"mounts", *mounts}};
        // The login name only completes the description for the parser; of the result just the
        // mounts are kept.
        auto description = MachineDescription::parse(machine.dump());
        if (!description)
            return R::failure(description.error());
        plug.mounts = std::move(description->mounts);
    }
    return R::success(std::move(plug));
}

Result<WorldPlug::Plug> WorldPlug::load(const std::filesystem::path& file) {
    return WorldFileFormat::load(file, RegistrySnapshot::maxFileSize, &WorldPlug::parse);
}

// plug.entry must be set, since it is dereferenced. ordered_json keeps the keys in the order
// written here, and an empty mount list is still written as an array.
std::string WorldPlug::format(const Plug& plug) {
    ordered_json mounts = ordered_json::array();
    for (const MountEntry& mount : plug.mounts)
        mounts.push_back(
            {{"device", mount.device}, {"directory", mount.directory}, {"blocks", mount.blocks}});
    ordered_json document = {{"format", formatName},
                             {"version", formatVersion},
                             {"parent", plug.parentPath},
                             {"classes", plug.classes},
                             {"entry", ordered_json::parse(RegistrySnapshot::formatEntry(*plug.entry))},
                             {"mounts", mounts}};
    // The replace handler puts the Unicode replacement character in place of bytes that are not
    // UTF-8, where dump would otherwise throw.
    return document.dump(2, ' ', false, ordered_json::error_handler_t::replace) + "\n";
}

Failure WorldPlug::plug(const World& world, const Plug& plug) {
    auto tree = world.loadRegistry();
    if (!tree)
        return tree.error();
    auto machine = world.loadMachine();
    if (!machine)
        return machine.error();
    IORegistryEntry* parent = RegistrySnapshot::find(*tree.value(), plug.parentPath);
    if (!parent)
        return "the registry has no entry " + plug.parentPath + " to attach to";
    // Entries are found by path, so two children of one parent with the same component could not
    // be told apart.
    const std::string component = plug.entry->pathComponent();
    for (const auto& child : parent->children()) {
        if (child->pathComponent() == component)
            return "the registry already has " + RegistrySnapshot::pathOf(*child) + "; unplug it first";
    }
    // A class the world knows already must have the same superclass; a new one is added to the
    // tree in memory.
    for (const auto& [className, superclass] : plug.classes) {
        const auto known = tree.value()->superclassOf.find(className);
        if (known != tree.value()->superclassOf.end() && known->second != superclass)
            return "class " + TextEncoding::quotedForDisplay(className) + " has the superclass " +
                   TextEncoding::quotedForDisplay(known->second) + " in the world, not " +
                   TextEncoding::quotedForDisplay(superclass);
        tree.value()->superclassOf.emplace(className, superclass);
    }
    const std::vector<std::string> inUse = RegistryEditing::deviceNodes(*tree.value()->root);
    const std::vector<std::string> added = RegistryEditing::deviceNodes(*plug.entry);
    // A node must be new to the world and appear once in the plugged entry. added contains the
    // node itself, hence the test for more than one.
    for (const std::string& node : added) {
        if (std::count(added.begin(), added.end(), node) > 1 ||
            std::find(inUse.begin(), inUse.end(), node) != inUse.end())
            return "the device node " + node + " is in use already";
    }
    // Only media of the plugged entry may be mounted, since unplug finds the mounts to remove by
    // the entry's nodes.
    for (const MountEntry& mount : plug.mounts) {
        if (std::find(added.begin(), added.end(), mount.device) == added.end())
            return "the mount of " + mount.device + " names no medium of the plugged entry";
        machine->mounts.push_back(mount);
    }
    if (auto error = MachineDescription::check(machine.value()))
        return *error;

    // The plug is const and keeps its entry, so the tree gets a full copy.
    parent->addChild(RegistryEditing::copyWithout(*plug.entry, nullptr));
    if (auto error = RegistrySnapshot::check(*tree.value()))
        return *error;
    // The folders come before the two saves: when one cannot be mounted, the files still describe
    // the world without the plug, and a folder made already is used as it is on the next try.
    for (const MountEntry& mount : plug.mounts) {
        if (auto error = world.bringOnline(mount))
            return error;
    }
    if (auto error = world.saveMachine(machine.value()))
        return error;
    return world.saveRegistry(*tree.value());
}

Failure WorldPlug::unplug(const World& world, const std::string& name) {
    auto tree = world.loadRegistry();
    if (!tree)
        return tree.error();
    auto machine = world.loadMachine();
    if (!machine)
        return machine.error();
    const auto found = RegistryEditing::entriesCalled(*tree.value()->root, name);
    if (found.empty())
        return "the registry has no entry called " + TextEncoding::quotedForDisplay(name);
    // A name that fits several entries is refused rather than resolved to the first one.
    if (found.size() > 1)
        return TextEncoding::quotedForDisplay(name) + " names " + std::to_string(found.size()) +
               " entries; give the full path, such as " + RegistrySnapshot::pathOf(*found.front());
    IORegistryEntry* entry = found.front();
    if (!entry->parent())
        return std::string("the root entry cannot be unplugged");
    const std::vector<std::string> nodes = RegistryEditing::deviceNodes(*entry);
    std::vector<MountEntry> removed;
    std::vector<MountEntry> kept;
    // Each mount to be removed must be movable before anything is written; one that is not stops
    // the whole unplug.
    for (const MountEntry& mount : machine->mounts) {
        if (std::find(nodes.begin(), nodes.end(), mount.device) == nodes.end()) {
            kept.push_back(mount);
            continue;
        }
        if (auto error = world.checkMovable(mount))
            return "cannot unplug " + RegistrySnapshot::pathOf(*entry) + ": " + *error;
        removed.push_back(mount);
    }
    // The class table is kept whole, with the classes a plug brought, so plugging the same file
    // again meets equal superclasses.
    IORegistryTree changed;
    changed.superclassOf = tree.value()->superclassOf;
    changed.root = RegistryEditing::copyWithout(*tree.value()->root, entry);
    if (auto error = world.saveRegistry(changed))
        return error;
    machine->mounts = kept;
    if (auto error = world.saveMachine(machine.value()))
        return error;
    // The contents go to Disks/NODE when that is free, where bringOnline finds them once the same
    // node is plugged in again.
    for (const MountEntry& mount : removed) {
        if (auto error = world.takeOffline(mount))
            return error;
    }
    return std::nullopt;
}
