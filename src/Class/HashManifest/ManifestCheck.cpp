/*
 * Compares a folder on disk with a list of files and reports each difference as a finding. run
 * goes through the list first, opening each file with openBeneath and reading it with hashOfFile
 * only when its type and size fit, then lists the tree to find files the list lacks. Progress and
 * stop requests pass through the chunk callback of hashOfFile, so that a large file does not hold
 * them up. Ignored names matter only to the tree listing: a listed file is checked whatever its
 * name.
 */
#include "ManifestCheck.h"

#include "ManifestTree.h"
#include "System/FileHandle.h"
#include "System/FileIo.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>

namespace {
constexpr std::size_t kChunkSize = 1 << 20;

// Opens a listed file under the root without following a link on the way, so that a check reads only
// what lies inside the tree. A fifo or device put where a file was does not block the open.
FileHandle openBeneath(const std::string& root, const std::string& relativePath) {
    // The root itself may be reached through a link; O_NOFOLLOW applies to the names below it.
    FileHandle folder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::size_t start = 0;
    while (folder) {
        const auto slash = relativePath.find('/', start);
        // For "a/b/c.mov" the passes take "a" and "b" as folders, each opened relative to the one
        // before, and "c.mov" as the file.
        const std::string name =
            relativePath.substr(start, slash == std::string::npos ? slash : slash - start);
        if (slash == std::string::npos)
            return FileHandle(
                ::openat(folder.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        folder =
            FileHandle(::openat(folder.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        start = slash + 1;
    }
    return FileHandle();
}

using Kind = ManifestCheckFinding::Kind;
} // namespace

std::int64_t ManifestCheckReport::count(Kind kind) const {
    return std::count_if(findings.begin(), findings.end(), [kind](const auto& f) { return f.kind == kind; });
}

namespace ManifestCheck {
std::optional<Xxh128Digest> hashOfFile(int fd, const std::function<bool(std::size_t)>& onChunk) {
    std::vector<char> buffer(kChunkSize);
    Xxh128Hasher hasher;
    for (;;) {
        // A read shorter than the buffer marks the end of the file. A file of exactly 2 MiB takes
        // three reads, the last of 0 bytes, and an empty file gives the hash of no input.
        const ssize_t got = FileIo::readFull(fd, buffer.data(), buffer.size());
        if (got < 0)
            return std::nullopt;
        hasher.update(buffer.data(), static_cast<std::size_t>(got));
        if (onChunk && got > 0 && !onChunk(static_cast<std::size_t>(got))) {
            // This errno is how run tells a stop from a read error, as both return nothing.
            errno = ECANCELED;
            return std::nullopt;
        }
        if (static_cast<std::size_t>(got) < buffer.size())
            return hasher.digest();
    }
}

ManifestCheckReport run(const std::string& root, const std::vector<ManifestFile>& listed,
                        const std::vector<std::string>& ignoredNames, const ProgressHandler& progress,
                        std::stop_token stop) {
    ManifestCheckReport report;
    ManifestCheckProgress done;
    for (const auto& file : listed)
        done.bytesTotal += file.size;
    done.filesTotal = static_cast<std::int64_t>(listed.size());
    report.listedFiles = done.filesTotal;

    std::set<std::string> listedPaths;
    for (const auto& file : listed) {
        if (stop.stop_requested()) {
            report.stopped = true;
            return report;
        }
        listedPaths.insert(file.relativePath);
        // Where the progress must stand after this file, however its check ends. With 100 bytes
        // done, a missing file listed with 50 still moves it to 150, so the total is reached at
        // the end.
        const std::int64_t bytesAfter = done.bytesDone + file.size;
        const auto finding = [&](Kind kind, std::string detail) {
            report.findings.push_back({kind, file.relativePath, std::move(detail)});
        };
        const FileHandle handle = openBeneath(root, file.relativePath);
        struct stat status {};
        if (!handle) {
            // The name is gone, a folder on the way is no longer one, or a link stands in its
            // place: in each case the listed file is not there. Other errors leave open whether it
            // is, so they count as unreadable.
            if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP)
                finding(Kind::missing, "");
            else
                finding(Kind::unreadable, std::strerror(errno));
        } else if (::fstat(handle.get(), &status) != 0) {
            finding(Kind::unreadable, std::strerror(errno));
        } else if (!S_ISREG(status.st_mode)) {
            finding(Kind::missing, "not a regular file");
        } else if (status.st_size != file.size) {
            finding(Kind::changedSize,
                    "size " + std::to_string(status.st_size) + ", listed " + std::to_string(file.size));
        } else {
            const auto digest = hashOfFile(handle.get(), [&](std::size_t chunk) {
                done.bytesDone += static_cast<std::int64_t>(chunk);
                if (progress)
                    progress(done);
                return !stop.stop_requested();
            });
            // A stop seen after the last chunk also ends here, and that file is not counted as
            // matching. The report then has no added files, since the tree has not been listed
            // yet.
            if (!digest && errno == ECANCELED) {
                report.stopped = true;
                return report;
            }
            if (!digest)
                finding(Kind::unreadable, std::strerror(errno));
            else if (*digest != file.xxh128)
                finding(Kind::changedHash, "xxh128 " + hexText(*digest) + ", listed " + hexText(file.xxh128));
            else
                ++report.matchingFiles;
        }
        done.bytesDone = bytesAfter;
        ++done.filesDone;
        if (progress)
            progress(done);
    }

    const ManifestTreeListing tree = ManifestTree::list(root, ignoredNames);
    for (const auto& file : tree.files) {
        if (!listedPaths.contains(file.relativePath))
            report.findings.push_back({Kind::added, file.relativePath, ""});
    }
    for (const auto& folder : tree.unreadable)
        report.findings.push_back({Kind::unreadable, folder.empty() ? "." : folder, "folder not listable"});
    // Brings the findings of both passes into one order by path; those with the same path keep the
    // order they were found in.
    std::stable_sort(report.findings.begin(), report.findings.end(),
                     [](const auto& a, const auto& b) { return a.relativePath < b.relativePath; });
    return report;
}
} // namespace ManifestCheck
