/*
 * Puts files on disk as a whole and reads them back with an upper bound on their size. Writing
 * goes through a hidden temporary file, which either becomes the target by the final rename or is
 * unlinked when a later step fails. Both functions report system errors as values that carry the
 * path and the system's own message.
 */
#include "AtomicFile.h"

#include "System/FileIo.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
std::string systemError(const std::string& what, const std::filesystem::path& file) {
    return what + " " + file.string() + ": " + std::strerror(errno);
}

} // namespace

namespace AtomicFile {
Failure write(const std::filesystem::path& file, std::string_view content) {
    // The same folder means the same file system, which rename needs. mkstemp fills in the six X
    // in place, so pattern holds the real name afterwards.
    std::string pattern = (file.parent_path() / ("." + file.filename().string() + ".XXXXXX")).string();
    const int fd = mkstemp(pattern.data());
    if (fd < 0)
        return systemError("cannot create a temporary file for", file);
    const std::filesystem::path temporary = pattern;
    // mkstemp creates the file with mode 0600, hence the fchmod. The fsync has to precede the
    // rename, or after a crash the new name could stand for data that never reached the disk.
    const bool written =
        FileIo::writeAll(fd, content.data(), content.size()) && fchmod(fd, 0644) == 0 && fsync(fd) == 0;
    // The message is built before close, which may overwrite errno.
    const std::string writeError = written ? std::string() : systemError("cannot write", temporary);
    if (close(fd) != 0 && written) {
        unlink(temporary.c_str());
        return systemError("cannot write", temporary);
    }
    if (!written) {
        unlink(temporary.c_str());
        return writeError;
    }
    if (rename(temporary.c_str(), file.c_str()) != 0) {
        const std::string error = systemError("cannot replace", file);
        unlink(temporary.c_str());
        return error;
    }
    return std::nullopt;
}

Result<std::string> read(const std::filesystem::path& file, std::size_t limit) {
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return Result<std::string>::failure(systemError("cannot open", file));
    struct stat status {};
    // Checked on the open descriptor, so the file examined is the one that is read.
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        return Result<std::string>::failure(file.string() + ": not a regular file");
    }
    std::string content;
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t got =
            FileIo::retryInterrupted([&] { return ::read(fd, buffer.data(), buffer.size()); });
        if (got < 0) {
            const std::string error = systemError("cannot read", file);
            close(fd);
            return Result<std::string>::failure(error);
        }
        if (got == 0)
            break;
        content.append(buffer.data(), static_cast<std::size_t>(got));
        // Counted while reading, because files in /proc report a size of 0. Exactly limit bytes
        // still pass.
        if (content.size() > limit) {
            close(fd);
            return Result<std::string>::failure(file.string() + ": larger than " + std::to_string(limit) +
                                                " bytes");
        }
    }
    close(fd);
    return Result<std::string>::success(std::move(content));
}
} // namespace AtomicFile
