#pragma once

#include "ChildProcess.h"

#include "System/IORegistry.h"

#include <string>
#include <vector>

inline ChildProcessResult runWorldTool(const std::vector<std::string>& arguments) {
    return runChildProcess(std::string(ULVANE_BIN_DIR) + "/ulvane-world", arguments);
}

// Whether the class is the ancestor or one of its subclasses in the tree's hierarchy.
inline bool isKindOf(const IORegistryTree& tree, std::string className, const std::string& ancestor) {
    for (int steps = 0; steps < 64; ++steps) {
        if (className == ancestor)
            return true;
        const auto up = tree.superclassOf.find(className);
        if (up == tree.superclassOf.end())
            return false;
        className = up->second;
    }
    return false;
}
