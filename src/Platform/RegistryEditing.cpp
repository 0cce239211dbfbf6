/*
 * Walks, searches, copies and extends registry trees in place. The searches all rest on forEach(),
 * whose pre-order decides the order of their results, and copyWithout() builds its copy through
 * addChild(). The pointers returned by the searches belong to the tree and are valid only while
 * their entries remain in it.
 */
#include "RegistryEditing.h"

#include "RegistrySnapshot.h"

// The visitor runs before the entry's children are read, so children it adds are visited too. It
// must not destroy entries that are still pending, because the stack holds plain pointers to them.
void RegistryEditing::forEach(IORegistryEntry& entry, const std::function<void(IORegistryEntry&)>& visit) {
    std::vector<IORegistryEntry*> pending{&entry};
    while (!pending.empty()) {
        IORegistryEntry* next = pending.back();
        pending.pop_back();
        visit(*next);
        const auto& children = next->children();
        // The stack hands back the last entry pushed, so children go in reversed: for children A
        // and B, B is pushed first and A, with its whole subtree, is visited before B.
        for (auto child = children.rbegin(); child != children.rend(); ++child)
            pending.push_back(child->get());
    }
}

// skip is compared by address and only with descendants, so the top entry is copied even if it is
// skip itself. With a null skip the whole subtree is copied.
std::unique_ptr<IORegistryEntry> RegistryEditing::copyWithout(const IORegistryEntry& entry,
                                                              const IORegistryEntry* skip) {
    auto copy = std::make_unique<IORegistryEntry>();
    copy->name = entry.name;
    copy->location = entry.location;
    copy->className = entry.className;
    copy->properties = entry.properties;
    struct Pending {
        const IORegistryEntry* from;
        IORegistryEntry* to;
    };
    std::vector<Pending> pending{{&entry, copy.get()}};
    while (!pending.empty()) {
        const Pending next = pending.back();
        pending.pop_back();
        // The children of one entry are added in their original order, although the stack takes up
        // the subtrees last first.
        for (const auto& child : next.from->children()) {
            if (child.get() == skip)
                continue;
            IORegistryEntry& added =
                addChild(*next.to, child->name, child->location, child->className, child->properties);
            pending.push_back({child.get(), &added});
        }
    }
    return copy;
}

// Names need not be unique, so several entries may match; an entry that matches in more than one
// way is listed once.
std::vector<IORegistryEntry*> RegistryEditing::entriesCalled(IORegistryEntry& root, const std::string& name) {
    std::vector<IORegistryEntry*> found;
    forEach(root, [&](IORegistryEntry& entry) {
        const std::string component = entry.pathComponent();
        if (entry.name == name || component == name || RegistrySnapshot::pathOf(entry) == name)
            found.push_back(&entry);
    });
    return found;
}

std::vector<std::string> RegistryEditing::deviceNodes(IORegistryEntry& entry) {
    std::vector<std::string> nodes;
    forEach(entry, [&](IORegistryEntry& at) {
        const auto bsdName = at.properties.find("BSD Name");
        // text() is tested as well, so a "BSD Name" that holds no text is passed over.
        if (bsdName != at.properties.end() && bsdName->second.text())
            nodes.push_back("/dev/" + *bsdName->second.text());
    });
    return nodes;
}

IORegistryEntry* RegistryEditing::mediumOf(IORegistryEntry& root, const std::string& device) {
    const std::string bsdName = device.rfind("/dev/", 0) == 0 ? device.substr(5) : device;
    IORegistryEntry* found = nullptr;
    forEach(root, [&](IORegistryEntry& at) {
        const auto property = at.properties.find("BSD Name");
        // forEach() cannot be stopped early, so the test of found keeps the first match in
        // registry order.
        if (!found && property != at.properties.end() && property->second.text() &&
            *property->second.text() == bsdName)
            found = &at;
    });
    return found;
}

// The parent takes ownership of the new entry; the returned reference lets the caller go on to
// fill it.
IORegistryEntry& RegistryEditing::addChild(IORegistryEntry& parent, std::string name, std::string location,
                                           std::string className, IORegistryTable properties) {
    auto child = std::make_unique<IORegistryEntry>();
    child->name = std::move(name);
    child->location = std::move(location);
    child->className = std::move(className);
    child->properties = std::move(properties);
    return parent.addChild(std::move(child));
}
