#pragma once

#include "ManifestHistory.h"
#include "Result.h"

#include "HashManifest/ManifestCheck.h"

#include <filesystem>
#include <stop_token>
#include <string>
#include <vector>

// A disk checked against its manifest history: the history read, every listed file re-hashed, and the
// outcome as the lines a user reads (ulvane-dup --check and the log browser show the same).
struct DiskManifestCheckResult {
    ManifestHistoryContent history;
    ManifestCheckReport report;

    bool allMatch() const { return report.allMatch() && history.problems.empty(); }
    // One line per manifest problem and per finding, then the summary; texts escaped for display.
    std::vector<std::string> lines() const;
};

namespace DiskManifestCheck {
// A failure when the root holds no history or its chain cannot be read.
Result<DiskManifestCheckResult> run(const std::filesystem::path& root,
                                    const ManifestCheck::ProgressHandler& progress = {},
                                    std::stop_token stop = {});
} // namespace DiskManifestCheck
