/*
 * Grows a registry tree from a ready-made root, each entry being owned by its parent, and hands it
 * out as read-only.
 */
#include "RegistryBuilder.h"

RegistryBuilder::RegistryBuilder() : tree_(std::make_shared<IORegistryTree>()) {
    tree_->root = std::make_unique<IORegistryEntry>();
    tree_->root->name = "Root";
    tree_->root->className = "IORegistryEntry";
}

IORegistryEntry& RegistryBuilder::add(IORegistryEntry& parent, const std::string& nameAtLocation,
                                      const std::string& className, IORegistryTable properties) {
    auto entry = std::make_unique<IORegistryEntry>();
    // The last at sign counts: "pci-bridge@0" gives "pci-bridge" and "0". Without one, substr
    // takes the whole text as the name.
    const auto at = nameAtLocation.rfind('@');
    entry->name = nameAtLocation.substr(0, at);
    if (at != std::string::npos)
        entry->location = nameAtLocation.substr(at + 1);
    entry->className = className;
    entry->properties = std::move(properties);
    return parent.addChild(std::move(entry));
}

RegistryBuilder& RegistryBuilder::superclass(const std::string& className,
                                             const std::string& superclassName) {
    tree_->superclassOf[className] = superclassName;
    return *this;
}

std::shared_ptr<const IORegistryTree> RegistryBuilder::build() {
    // The move leaves tree_ null, so the builder is reset at once; references got earlier from
    // root() or add() still point into the tree handed over.
    auto built = std::move(tree_);
    *this = RegistryBuilder();
    return built;
}
