#pragma once

#include <filesystem>

// Marks the item's extension as hidden the way the file list reads it on a Linux file system (Finder
// information in the user attribute). False when the file system takes no user attributes.
bool markExtensionHidden(const std::filesystem::path& item);
