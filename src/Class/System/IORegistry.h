#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// The device registry as the discovery sees it: a tree of entries, each with a name, an optional location,
// a class and a table of typed properties. The platform layer fills a tree from a world's snapshot or from
// the live machine; the operations below are all the discovery relies on. Names follow the registry's own.

struct IORegistryValue;
using IORegistryData = std::vector<std::uint8_t>;
using IORegistryTable = std::map<std::string, IORegistryValue>;

struct IORegistryValue {
    std::variant<std::string, std::int64_t, bool, IORegistryData, IORegistryTable> value;

    const std::string* text() const { return std::get_if<std::string>(&value); }
    std::optional<std::int64_t> number() const;
    // True, false, or absent when the value is not a boolean.
    std::optional<bool> boolean() const;
    const IORegistryData* data() const { return std::get_if<IORegistryData>(&value); }
    const IORegistryTable* table() const { return std::get_if<IORegistryTable>(&value); }

    bool operator==(const IORegistryValue& other) const;
};

class IORegistryEntry {
public:
    std::string name;
    std::string location; // empty when the entry has none
    std::string className;
    IORegistryTable properties;

    // How the entry appears in a registry path: name, or name@location.
    std::string pathComponent() const { return location.empty() ? name : name + "@" + location; }
    const IORegistryEntry* parent() const { return parent_; }
    const std::vector<std::unique_ptr<IORegistryEntry>>& children() const { return children_; }
    IORegistryEntry& addChild(std::unique_ptr<IORegistryEntry> child) {
        child->parent_ = this;
        children_.push_back(std::move(child));
        return *children_.back();
    }

private:
    IORegistryEntry* parent_ = nullptr;
    std::vector<std::unique_ptr<IORegistryEntry>> children_;
};

using io_registry_entry_t = const IORegistryEntry*;

// One whole registry: the root entry and the class hierarchy used for subclass matching.
struct IORegistryTree {
    std::unique_ptr<IORegistryEntry> root;
    std::map<std::string, std::string> superclassOf; // class name -> its direct superclass

    bool isKindOf(const std::string& className, const std::string& ancestor) const;
};

// Keeps the tree it walks alive, so that a registry change while iterating is harmless. Entries it yields
// stay valid while the iterator (or a copy of it) lives.
class IORegistryIterator {
public:
    IORegistryIterator() = default;
    IORegistryIterator(std::shared_ptr<const IORegistryTree> tree, std::vector<io_registry_entry_t> entries)
        : tree_(std::move(tree)), entries_(std::move(entries)) {}

    // The next entry, or nullptr at the end.
    io_registry_entry_t IOIteratorNext() {
        return position_ < entries_.size() ? entries_[position_++] : nullptr;
    }

private:
    std::shared_ptr<const IORegistryTree> tree_;
    std::vector<io_registry_entry_t> entries_;
    std::size_t position_ = 0;
};

struct IORegistryMatching {
    std::string className;
    IORegistryTable propertyMatch; // the "IOPropertyMatch" table; empty matches every entry of the class
};

inline constexpr int kIOReturnSuccess = 0;
inline constexpr int kIOReturnError = 0x2bc;
inline constexpr int kIOReturnNotFound = 0x2f0;
inline constexpr std::size_t kIORegistryPathLimit = 511;
inline constexpr const char* kIOPublishNotification = "IOServicePublish";
inline constexpr const char* kIOTerminatedNotification = "IOServiceTerminate";

// tree() and replaceTree() may be called from any thread; the scanner and the monitor use the registry on
// the main thread, so the platform layer replaces trees there.
class IORegistry {
public:
    explicit IORegistry(std::shared_ptr<const IORegistryTree> tree);

    std::shared_ptr<const IORegistryTree> tree() const;

    // Absent when no match can be built (an empty class name).
    static std::optional<IORegistryMatching> IOServiceMatching(const std::string& className);
    // Every entry of the class or a subclass whose properties equal each value of the property match,
    // in registry order (pre-order of the tree). kIOReturnNotFound when there is no tree at all.
    int IOServiceGetMatchingServices(const IORegistryMatching& matching, IORegistryIterator& iterator) const;

    static std::optional<IORegistryTable> IORegistryEntryCreateCFProperties(io_registry_entry_t entry);
    static std::optional<IORegistryValue> IORegistryEntryCreateCFProperty(io_registry_entry_t entry,
                                                                          const std::string& key);
    // From the entry itself, else from its nearest ancestor carrying the key.
    static std::optional<IORegistryValue> IORegistryEntrySearchCFProperty(io_registry_entry_t entry,
                                                                          const std::string& key);
    static io_registry_entry_t IORegistryEntryGetParentEntry(io_registry_entry_t entry);
    IORegistryIterator IORegistryEntryGetChildIterator(io_registry_entry_t entry) const;
    // "IOService:/" then each entry from the top down as name or name@location, joined by "/";
    // the empty text when longer than kIORegistryPathLimit.
    // The root entry stands for the plane itself and is not named: its path is "IOService:/", the path
    // of a child of the root is "IOService:/" + child.
    static std::string IORegistryEntryGetPath(io_registry_entry_t entry);
    // The same path without the length limit; it identifies the entry across trees.
    static std::string fullPathOf(io_registry_entry_t entry);
    // The name cut to 127 bytes; absent for no entry.
    static std::optional<std::string> IORegistryEntryGetName(io_registry_entry_t entry);

    // Publish or terminate notifications for entries of the matching. The iterator yields the entries
    // present now for a publish request (nothing for terminate). Afterwards, each replaceTree() calls
    // the callback with an iterator over the entries added (publish) or removed (terminate). Any other
    // notification type, an empty class name or no callback gives kIOReturnError.
    using NotificationCallback = std::function<void(IORegistryIterator& iterator)>;
    int IOServiceAddMatchingNotification(const std::string& notificationType,
                                         const IORegistryMatching& matching, NotificationCallback callback,
                                         IORegistryIterator& iterator);

    // A new state of the registry (a changed snapshot, a hot-plug). Entries are the same across trees
    // when their paths and classes are; callbacks run on the calling thread, terminations before
    // publications, each registration in the order it was made. The removed entries' iterator keeps
    // the old tree alive.
    void replaceTree(std::shared_ptr<const IORegistryTree> tree);

private:
    struct Registration {
        bool publish;
        IORegistryMatching matching;
        NotificationCallback callback;
    };

    mutable std::mutex mutex_;
    std::shared_ptr<const IORegistryTree> tree_;
    std::vector<Registration> registrations_;
};
