/*
 * Reads a disk's manifest history, checks the files on disk against it and turns both outcomes
 * into display text. run() fails only when the history cannot be read; mismatches are part of a
 * successful result. lines() then lists manifest problems, findings and a closing summary from
 * that result.
 */
#include "DiskManifestCheck.h"

#include "System/TextEncoding.h"

#include <cinttypes>
#include <cstdio>

namespace {
using Kind = ManifestCheckFinding::Kind;

const char* findingLabel(Kind kind) {
    switch (kind) {
    case Kind::missing:
        return "missing";
    // A differing size and a differing hash read the same to the user, and the summary adds their
    // counts together too.
    case Kind::changedSize:
    case Kind::changedHash:
        return "changed";
    case Kind::unreadable:
        return "unreadable";
    case Kind::added:
        return "new";
    }
    return "changed";
}
} // namespace

std::vector<std::string> DiskManifestCheckResult::lines() const {
    std::vector<std::string> lines;
    for (const auto& problem : history.problems)
        lines.push_back("manifest: " + TextEncoding::escapedForDisplay(problem));
    for (const auto& finding : report.findings) {
        // The detail is joined to the path before escaping, so text from either one is escaped.
        const std::string detail = finding.detail.empty() ? "" : " (" + finding.detail + ")";
        lines.push_back(std::string(findingLabel(finding.kind)) + ": " +
                        TextEncoding::escapedForDisplay(finding.relativePath + detail));
    }
    if (report.stopped)
        lines.push_back("Stopped before every listed file was read");
    char summary[512];
    // Bounded by the buffer: a longer summary would be cut, not overflow.
    std::snprintf(
        summary, sizeof summary,
        "%" PRId64 " of %" PRId64 " listed files match (generation %d of %zu): %" PRId64 " changed, %" PRId64
        " missing, %" PRId64 " unreadable, %" PRId64 " new, %zu manifest problems",
        report.matchingFiles, report.listedFiles, history.newestSequenceNumber, history.chain.size(),
        report.count(Kind::changedSize) + report.count(Kind::changedHash), report.count(Kind::missing),
        report.count(Kind::unreadable), report.count(Kind::added), history.problems.size());
    lines.push_back(summary);
    return lines;
}

namespace DiskManifestCheck {
Result<DiskManifestCheckResult> run(const std::filesystem::path& root,
                                    const ManifestCheck::ProgressHandler& progress, std::stop_token stop) {
    auto history = ManifestHistory::read(root);
    if (!history)
        return Result<DiskManifestCheckResult>::failure(history.error());
    // The history moves into the result first, because the check below takes its file list and
    // ignore patterns from there.
    DiskManifestCheckResult result{std::move(history.value()), {}};
    result.report = ManifestCheck::run(root.string(), result.history.files, result.history.ignorePatterns,
                                       progress, std::move(stop));
    return Result<DiskManifestCheckResult>::success(std::move(result));
}
} // namespace DiskManifestCheck
