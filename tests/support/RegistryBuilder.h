#pragma once

#include "System/IORegistry.h"

#include <memory>
#include <string>

// Builds a registry tree in a few lines:
//   RegistryBuilder b;
//   auto& bridge = b.add(b.root(), "pci-bridge@0", "IOPCIDevice");
//   b.add(bridge, "disk", "IOMedia", {{"Whole", {true}}, {"Size", {4096}}});
//   IORegistry registry(b.build());
// A name with an at sign is split there into name and location.
class RegistryBuilder {
public:
    RegistryBuilder();

    IORegistryEntry& root() { return *tree_->root; }
    IORegistryEntry& add(IORegistryEntry& parent, const std::string& nameAtLocation,
                         const std::string& className, IORegistryTable properties = {});
    RegistryBuilder& superclass(const std::string& className, const std::string& superclassName);

    // Hands the tree over; the builder starts a fresh empty tree afterwards.
    std::shared_ptr<const IORegistryTree> build();

private:
    std::shared_ptr<IORegistryTree> tree_;
};
