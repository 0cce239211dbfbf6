/*
 * Answers queries on an immutable device tree and tells registered callbacks what changed when the
 * tree is replaced. Queries flatten the tree into a pre-order list, filter it by class and
 * properties, and return an iterator that shares ownership of the tree. A replacement compares the
 * old and new lists by path and class, then runs the callbacks on the differences. The mutex
 * guards the current tree and the registrations, and is not held while callbacks run.
 */
#include "IORegistry.h"

#include <algorithm>
#include <utility>

namespace {
constexpr std::size_t kIORegistryNameLimit = 127;

// Every entry of the tree in registry order: an entry, then its children's subtrees in order. Iterative,
// so that a deep tree cannot exhaust the stack.
std::vector<io_registry_entry_t> preOrder(const IORegistryEntry* top, bool includeTop) {
    std::vector<io_registry_entry_t> order;
    if (!top)
        return order;
    std::vector<io_registry_entry_t> pending;
    if (includeTop) {
        pending.push_back(top);
    } else {
        // Pushed last to first, because the stack gives back the latest push first. For a top with
        // children A and B, where A has child A1, the order is A, A1, B.
        for (auto it = top->children().rbegin(); it != top->children().rend(); ++it)
            pending.push_back(it->get());
    }
    while (!pending.empty()) {
        const auto* entry = pending.back();
        pending.pop_back();
        order.push_back(entry);
        for (auto it = entry->children().rbegin(); it != entry->children().rend(); ++it)
            pending.push_back(it->get());
    }
    return order;
}

// The path without the length limit.
std::string fullPath(io_registry_entry_t entry) {
    std::vector<io_registry_entry_t> chain;
    // Climbs from the entry and stops before the root, which has no parent, so the chain is
    // deepest first and is read backwards below. An entry disk under usb@14 under the root gives
    // "IOService:/usb@14/disk".
    for (auto* e = entry; e && e->parent(); e = e->parent())
        chain.push_back(e);
    std::string path = "IOService:";
    if (chain.empty())
        return path + "/";
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        path += "/";
        path += (*it)->pathComponent();
    }
    return path;
}

bool matches(const IORegistryTree& tree, io_registry_entry_t entry, const IORegistryMatching& matching) {
    if (!tree.isKindOf(entry->className, matching.className))
        return false;
    // An empty property table matches, as all_of is true for no elements. Values must agree in
    // type as well as content: the integer 1 does not equal the boolean true.
    return std::all_of(matching.propertyMatch.begin(), matching.propertyMatch.end(), [&](const auto& wanted) {
        auto found = entry->properties.find(wanted.first);
        return found != entry->properties.end() && found->second == wanted.second;
    });
}

std::vector<io_registry_entry_t> matchingEntries(const IORegistryTree* tree,
                                                 const IORegistryMatching& matching) {
    std::vector<io_registry_entry_t> result;
    if (!tree)
        return result;
    for (auto* entry : preOrder(tree->root.get(), true)) {
        if (matches(*tree, entry, matching))
            result.push_back(entry);
    }
    return result;
}

std::string identity(io_registry_entry_t entry) {
    // Properties are left out, so an entry that only changes a property counts as the same entry
    // and causes no notification. A changed class at the same path makes it a different one.
    return fullPath(entry) + '\n' + entry->className;
}

// The entries of `from` that `against` lacks. Identities may repeat (siblings of one name and no
// location); each entry of `against` then accounts for one entry of `from`.
std::vector<io_registry_entry_t> entriesMissingFrom(const IORegistryTree* from,
                                                    const IORegistryTree* against) {
    // Counts rather than a set, so duplicates are matched one for one. With two identical siblings
    // in `from` and one in `against`, the first uses up the count and the second is reported
    // missing.
    std::map<std::string, int> present;
    if (against) {
        for (auto* entry : preOrder(against->root.get(), true))
            ++present[identity(entry)];
    }
    std::vector<io_registry_entry_t> missing;
    if (!from)
        return missing;
    for (auto* entry : preOrder(from->root.get(), true)) {
        auto found = present.find(identity(entry));
        if (found != present.end() && found->second > 0)
            --found->second;
        else
            missing.push_back(entry);
    }
    return missing;
}
} // namespace

std::optional<std::int64_t> IORegistryValue::number() const {
    if (const auto* n = std::get_if<std::int64_t>(&value))
        return *n;
    return std::nullopt;
}

std::optional<bool> IORegistryValue::boolean() const {
    if (const auto* b = std::get_if<bool>(&value))
        return *b;
    return std::nullopt;
}

bool IORegistryValue::operator==(const IORegistryValue& other) const {
    return value == other.value;
}

bool IORegistryTree::isKindOf(const std::string& className, const std::string& ancestor) const {
    // The class itself is tested before any superclass, so a class that is not in the table still
    // matches its own name.
    std::string current = className;
    // A cyclic hierarchy ends the walk after as many steps as there are classes.
    for (std::size_t steps = 0; steps <= superclassOf.size(); ++steps) {
        if (current == ancestor)
            return true;
        auto super = superclassOf.find(current);
        if (super == superclassOf.end())
            return false;
        current = super->second;
    }
    return false;
}

IORegistry::IORegistry(std::shared_ptr<const IORegistryTree> tree) : tree_(std::move(tree)) {}

std::shared_ptr<const IORegistryTree> IORegistry::tree() const {
    // The caller's copy of the pointer keeps this tree alive even if replaceTree() runs right
    // after the lock is released.
    std::lock_guard lock(mutex_);
    return tree_;
}

std::optional<IORegistryMatching> IORegistry::IOServiceMatching(const std::string& className) {
    if (className.empty())
        return std::nullopt;
    return IORegistryMatching{className, {}};
}

int IORegistry::IOServiceGetMatchingServices(const IORegistryMatching& matching,
                                             IORegistryIterator& iterator) const {
    auto current = tree();
    if (!current || !current->root) {
        iterator = IORegistryIterator();
        return kIOReturnNotFound;
    }
    // The search and the iterator use the same snapshot, so the entry pointers stay valid. A tree
    // in which nothing matches still gives success, with an empty iterator.
    iterator = IORegistryIterator(current, matchingEntries(current.get(), matching));
    return kIOReturnSuccess;
}

std::optional<IORegistryTable> IORegistry::IORegistryEntryCreateCFProperties(io_registry_entry_t entry) {
    if (!entry)
        return std::nullopt;
    // A copy, so it may outlive the tree the entry belongs to.
    return entry->properties;
}

std::optional<IORegistryValue> IORegistry::IORegistryEntryCreateCFProperty(io_registry_entry_t entry,
                                                                           const std::string& key) {
    if (!entry)
        return std::nullopt;
    auto found = entry->properties.find(key);
    if (found == entry->properties.end())
        return std::nullopt;
    return found->second;
}

std::optional<IORegistryValue> IORegistry::IORegistryEntrySearchCFProperty(io_registry_entry_t entry,
                                                                           const std::string& key) {
    for (auto* e = entry; e; e = e->parent()) {
        if (auto value = IORegistryEntryCreateCFProperty(e, key))
            return value;
    }
    return std::nullopt;
}

io_registry_entry_t IORegistry::IORegistryEntryGetParentEntry(io_registry_entry_t entry) {
    return entry ? entry->parent() : nullptr;
}

IORegistryIterator IORegistry::IORegistryEntryGetChildIterator(io_registry_entry_t entry) const {
    std::vector<io_registry_entry_t> children;
    if (entry) {
        for (const auto& child : entry->children())
            children.push_back(child.get());
    }
    return IORegistryIterator(tree(), std::move(children));
}

std::string IORegistry::IORegistryEntryGetPath(io_registry_entry_t entry) {
    if (!entry)
        return {};
    std::string path = fullPath(entry);
    // A path of 511 bytes is returned whole and one of 512 gives the empty text; a shortened path
    // could name a different entry.
    return path.size() > kIORegistryPathLimit ? std::string() : path;
}

std::optional<std::string> IORegistry::IORegistryEntryGetName(io_registry_entry_t entry) {
    if (!entry)
        return std::nullopt;
    return entry->name.substr(0, kIORegistryNameLimit);
}

int IORegistry::IOServiceAddMatchingNotification(const std::string& notificationType,
                                                 const IORegistryMatching& matching,
                                                 NotificationCallback callback,
                                                 IORegistryIterator& iterator) {
    const bool publish = notificationType == kIOPublishNotification;
    if ((!publish && notificationType != kIOTerminatedNotification) || matching.className.empty() ||
        !callback)
        return kIOReturnError;
    // Registering and listing the present entries happen under one lock, so a tree replaced
    // meanwhile is seen either in this iterator or through the callback, not in both and not in
    // neither. tree_ is read directly because tree() would lock the same mutex again.
    std::lock_guard lock(mutex_);
    registrations_.push_back({publish, matching, std::move(callback)});
    iterator = publish ? IORegistryIterator(tree_, matchingEntries(tree_.get(), matching))
                       : IORegistryIterator(tree_, {});
    return kIOReturnSuccess;
}

void IORegistry::replaceTree(std::shared_ptr<const IORegistryTree> tree) {
    std::shared_ptr<const IORegistryTree> old;
    std::vector<Registration> registrations;
    {
        std::lock_guard lock(mutex_);
        old = std::exchange(tree_, tree);
        // Callbacks run from this copy with the mutex free, so they may call tree() or register
        // more; a registration made during delivery first hears of the next replacement.
        registrations = registrations_;
    }
    // A null tree counts as having no entries, so going from none to a tree reports every entry as
    // added, and the reverse reports every entry as removed.
    const auto removed = entriesMissingFrom(old.get(), tree.get());
    const auto added = entriesMissingFrom(tree.get(), old.get());

    auto deliver = [&](bool publish) {
        const auto& changed = publish ? added : removed;
        // Removed entries live in the old tree, so they are matched against its class hierarchy
        // and their iterator holds it. The owner can be null only when its list of changes is
        // empty, so it is not dereferenced then.
        const auto& owner = publish ? tree : old;
        for (auto& registration : registrations) {
            if (registration.publish != publish)
                continue;
            std::vector<io_registry_entry_t> entries;
            for (auto* entry : changed) {
                if (matches(*owner, entry, registration.matching))
                    entries.push_back(entry);
            }
            if (entries.empty())
                continue;
            IORegistryIterator iterator(owner, std::move(entries));
            registration.callback(iterator);
        }
    };
    // An entry whose class changed at the same path is in both lists; this order lets a listener
    // drop the old one before it meets the new one.
    deliver(false);
    deliver(true);
}

std::string IORegistry::fullPathOf(io_registry_entry_t entry) {
    return fullPath(entry);
}
