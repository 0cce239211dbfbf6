/*
 * Runs a manifest check from command line to exit status. The caller asks isRequested first and
 * calls run only on true; run then parses the arguments again, strictly, and refuses whatever does
 * not fit. The check itself reports back through a callback that redraws one progress line on
 * standard output, the stream that later takes the result lines, so that line is erased before
 * they are printed.
 */
#include "CheckCommand.h"

#include "DiskManifestCheck.h"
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

// Leaves error empty when there are no arguments at all; after a true isRequested it yields either
// a folder or a message.
std::optional<std::string> folderArgument(int argc, char** argv, std::string& error) {
    std::optional<std::string> folder;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        std::optional<std::string> value;
        if (arg == "--check" && i + 1 < argc)
            value = argv[++i];
        else if (arg.starts_with("--check="))
            value = arg.substr(8);
        // A second folder fails here too: "--check a --check b" stops at b because folder already
        // holds a.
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
        // Off a terminal nothing is ever drawn, so drawn_ stays false and clear() writes no escape
        // codes into a pipe.
        if (!shown_ || now - drawnAt_ < std::chrono::milliseconds(200))
            return;
        drawnAt_ = now;
        // A total of zero bytes, as with only empty files, counts as 100% instead of dividing by
        // zero.
        const double fraction =
            progress.bytesTotal > 0 ? static_cast<double>(progress.bytesDone) / progress.bytesTotal : 1.0;
        std::fprintf(stdout, "\r\033[KChecking: %3d%%  %" PRId64 "/%" PRId64 " files",
                     static_cast<int>(fraction * 100), progress.filesDone, progress.filesTotal);
        // The line has no newline, so a line-buffered terminal would not show it without the
        // flush.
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

} // namespace

namespace CheckCommand {
// Stops at "--", so "-- --check DEST" remains a copy from a folder named --check.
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

    ProgressLine progressLine;
    const auto result = DiskManifestCheck::run(
        *folder, [&](const ManifestCheckProgress& progress) { progressLine.update(progress); });
    progressLine.clear();
    if (!result) {
        // A check that could not be completed shares status 1 with a mismatch; 2 is kept for the
        // command line.
        std::fprintf(stderr, "ulvane-dup: %s\n", TextEncoding::escapedForDisplay(result.error()).c_str());
        return kExitMismatch;
    }
    for (const auto& line : result->lines())
        std::fprintf(stdout, "%s\n", line.c_str());
    return result->allMatch() ? kExitMatch : kExitMismatch;
}
} // namespace CheckCommand
