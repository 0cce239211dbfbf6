#include "CheckCommand.h"

#include "HashManifest/ManifestCheck.h"
#include "ManifestHistory.h"
#include "System/TextEncoding.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr int kExitMatch = 0;
constexpr int kExitMismatch = 1;
constexpr int kExitUsage = 2;

int usageError(const std::string& message) {
    std::fprintf(stderr, "ulvane-dup: %s\nTry 'ulvane-dup --help' for more information.\n",
                 TextEncoding::escapedForDisplay(message).c_str());
    return kExitUsage;
}

std::optional<std::string> folderArgument(int argc, char** argv, std::string& error) {
    std::optional<std::string> folder;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        std::optional<std::string> value;
        if (arg == "--check" && i + 1 < argc)
            value = argv[++i];
        else if (arg.starts_with("--check="))
            value = arg.substr(8);
        if (!value || value->empty() || folder) {
            error = arg == "--check" && i + 1 >= argc ? "--check needs a folder"
                                                      : "--check takes one folder and no other argument";
            return std::nullopt;
        }
        folder = value;
    }
    return folder;
}

// The line a terminal shows while the files are read, redrawn at most five times a second.
class ProgressLine {
public:
    ProgressLine() : shown_(::isatty(STDOUT_FILENO)) {}

    void update(const ManifestCheckProgress& progress) {
        const auto now = std::chrono::steady_clock::now();
        if (!shown_ || now - drawnAt_ < std::chrono::milliseconds(200))
            return;
        drawnAt_ = now;
        const double fraction =
            progress.bytesTotal > 0 ? static_cast<double>(progress.bytesDone) / progress.bytesTotal : 1.0;
        std::fprintf(stdout, "\r\033[KChecking: %3d%%  %" PRId64 "/%" PRId64 " files",
                     static_cast<int>(fraction * 100), progress.filesDone, progress.filesTotal);
        std::fflush(stdout);
        drawn_ = true;
    }
    void clear() {
        if (drawn_)
            std::fprintf(stdout, "\r\033[K");
        drawn_ = false;
    }

private:
    const bool shown_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point drawnAt_{};
};

const char* findingLabel(ManifestCheckFinding::Kind kind) {
    switch (kind) {
    case ManifestCheckFinding::Kind::missing:
        return "missing";
    case ManifestCheckFinding::Kind::changedSize:
    case ManifestCheckFinding::Kind::changedHash:
        return "changed";
    case ManifestCheckFinding::Kind::unreadable:
        return "unreadable";
    case ManifestCheckFinding::Kind::added:
        return "new";
    }
    return "changed";
}
} // namespace

namespace CheckCommand {
bool isRequested(int argc, char** argv) {
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "--check") == 0 || std::strncmp(argv[i], "--check=", 8) == 0)
            return true;
    }
    return false;
}

int run(int argc, char** argv) {
    std::string error;
    const auto folder = folderArgument(argc, argv, error);
    if (!folder)
        return usageError(error);
    struct stat status {};
    if (::stat(folder->c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        return usageError(*folder + " is not a folder");

    const auto history = ManifestHistory::read(*folder);
    if (!history) {
        std::fprintf(stderr, "ulvane-dup: %s\n", TextEncoding::escapedForDisplay(history.error()).c_str());
        return kExitMismatch;
    }
    ProgressLine progressLine;
    const ManifestCheckReport report =
        ManifestCheck::run(*folder, history->files, history->ignorePatterns,
                           [&](const ManifestCheckProgress& progress) { progressLine.update(progress); });
    progressLine.clear();

    for (const auto& problem : history->problems)
        std::fprintf(stdout, "manifest: %s\n", TextEncoding::escapedForDisplay(problem).c_str());
    for (const auto& finding : report.findings) {
        const std::string detail = finding.detail.empty() ? "" : " (" + finding.detail + ")";
        std::fprintf(stdout, "%s: %s%s\n", findingLabel(finding.kind),
                     TextEncoding::escapedForDisplay(finding.relativePath).c_str(),
                     TextEncoding::escapedForDisplay(detail).c_str());
    }
    using Kind = ManifestCheckFinding::Kind;
    std::fprintf(
        stdout,
        "%" PRId64 " of %" PRId64 " listed files match (generation %d of %zu): %" PRId64 " changed, %" PRId64
        " missing, %" PRId64 " unreadable, %" PRId64 " new, %zu manifest problems\n",
        report.matchingFiles, report.listedFiles, history->newestSequenceNumber, history->chain.size(),
        report.count(Kind::changedSize) + report.count(Kind::changedHash), report.count(Kind::missing),
        report.count(Kind::unreadable), report.count(Kind::added), history->problems.size());
    return report.allMatch() && history->problems.empty() ? kExitMatch : kExitMismatch;
}
} // namespace CheckCommand
