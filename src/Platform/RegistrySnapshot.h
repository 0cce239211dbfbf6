#pragma once

#include "Result.h"

#include "System/IORegistry.h"

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

// The device registry stored as a JSON file (registry.json of a world); the format is described in
// docs/RegistrySnapshot.md. Reading checks the whole file and names the entry and property at fault.
class RegistrySnapshot {
public:
    static constexpr std::size_t maxFileSize = 64 * 1024 * 1024;
    static constexpr int maxEntryDepth = 128;
    static constexpr int maxTableDepth = 16;

    static Result<std::unique_ptr<IORegistryTree>> parse(std::string_view text);
    static Result<std::unique_ptr<IORegistryTree>> load(const std::filesystem::path& file);
    // The tree as JSON text in the same format, two-space indented, ending with a newline.
    static std::string format(const IORegistryTree& tree);
    // Checks the tree as a reader would (so nothing unreadable is ever written), then replaces the file
    // atomically.
    static Failure save(const IORegistryTree& tree, const std::filesystem::path& file);
    // One entry with its subtree, as it stands in a snapshot's "root" or "children"; messages name the
    // entries by the paths they get under the parent path. Not checked against a class hierarchy.
    static Result<std::unique_ptr<IORegistryEntry>> parseEntry(std::string_view text,
                                                               const std::string& parentPath);
    static std::string formatEntry(const IORegistryEntry& entry);
    // The check alone, for a tree built in memory.
    static Failure check(const IORegistryTree& tree);

    // "IOService:/" and the names (name@location) from below the root down to the entry, without the
    // registry's length limit; the root's own path is "IOService:/".
    static std::string pathOf(const IORegistryEntry& entry);
    // The entry with that path, or nullptr.
    static const IORegistryEntry* find(const IORegistryTree& tree, std::string_view path);
    static IORegistryEntry* find(IORegistryTree& tree, std::string_view path);
};
