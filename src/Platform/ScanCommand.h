#pragma once

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>

// `ulvane-tessaro --scan`: the scans of start-up, printed as one JSON object. Returns the exit status:
// 0 after a scan, 2 when the world cannot be opened (the reason goes to errors).
int runScanCommand(const std::optional<std::filesystem::path>& world, const std::string& edition,
                   std::ostream& output, std::ostream& errors);
