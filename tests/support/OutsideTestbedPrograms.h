#pragma once

#include "ScopedVariable.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A program run inside a umockdev testbed reads the machine through the testbed, but disk commands must
// talk to the kernel about the real loop devices, and the testbed's library answers their block-device
// requests (adding a partition, re-reading the table) with ENOTTY. While this lives, launchers found
// first in PATH run the installed programs of these names outside the testbed.
class OutsideTestbedPrograms {
public:
    OutsideTestbedPrograms(const std::filesystem::path& folder, const std::vector<std::string>& names);

    // The first program that is not installed, or absent.
    const std::optional<std::string>& missing() const { return missing_; }

private:
    std::optional<std::string> missing_;
    std::unique_ptr<ScopedVariable> path_;
};
