#include "ItemAttributes.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {
// Linux has no extension-hidden attribute of its own. The flag lives in the 32 bytes of Finder information
// that HFS+ keeps with every item: the kernel's hfsplus driver shows them as the extended attribute
// "osx.com.apple.FinderInfo"; on every other file system we look for the same bytes in the user attribute
// "user.com.apple.FinderInfo" (where a tool that carries Finder information over can put them). Without
// the attribute the flag is false. The Finder flags are the big-endian 16 bits at offset 8; 0x0010 marks a
// hidden extension.
constexpr const char* hfsPlusFinderInfo = "osx.com.apple.FinderInfo";
constexpr const char* userFinderInfo = "user.com.apple.FinderInfo";
constexpr long hfsPlusMagic = 0x482b;
constexpr std::size_t finderInfoSize = 32;
constexpr std::uint16_t hiddenExtensionFlag = 0x0010;

bool hiddenFromFinderInfo(const std::array<unsigned char, finderInfoSize>& info, ssize_t length) {
    if (length < 10)
        return false;
    const auto flags = static_cast<std::uint16_t>((info[8] << 8) | info[9]);
    return (flags & hiddenExtensionFlag) != 0;
}

// getxattrat (Linux 6.13) reads an attribute relative to an open folder; older kernels answer ENOSYS.
constexpr long getxattratNumber = 464;
struct XattrArgs {
    std::uint64_t value;
    std::uint32_t size;
    std::uint32_t flags;
};
std::atomic<bool> getxattratMissing{false};

bool extensionHiddenAt(int dirFd, const std::string& name, const std::string& fullPath, bool hfsPlus) {
    std::array<unsigned char, finderInfoSize> info{};
    const char* attribute = hfsPlus ? hfsPlusFinderInfo : userFinderInfo;
    if (!getxattratMissing.load(std::memory_order_relaxed)) {
        XattrArgs args{reinterpret_cast<std::uintptr_t>(info.data()), finderInfoSize, 0};
        const long length = syscall(getxattratNumber, dirFd, name.c_str(), AT_SYMLINK_NOFOLLOW, attribute,
                                    &args, sizeof args);
        if (length >= 0 || errno != ENOSYS)
            return hiddenFromFinderInfo(info, length);
        getxattratMissing = true;
    }
    if (fullPath.size() >= PATH_MAX)
        return false;
    return hiddenFromFinderInfo(info, lgetxattr(fullPath.c_str(), attribute, info.data(), info.size()));
}

ItemAttributes fromStat(const struct stat& st) {
    ItemAttributes attributes;
    if (S_ISREG(st.st_mode))
        attributes.type = ItemAttributes::Type::regular;
    else if (S_ISDIR(st.st_mode))
        attributes.type = ItemAttributes::Type::directory;
    else if (S_ISLNK(st.st_mode))
        attributes.type = ItemAttributes::Type::symbolicLink;
    attributes.size = static_cast<std::uint64_t>(st.st_size);
    attributes.permissions = st.st_mode & 07777;
    return attributes;
}

bool onHfsPlus(int fd) {
    struct statfs fs {};
    return fstatfs(fd, &fs) == 0 && fs.f_type == hfsPlusMagic;
}

int openDirectoryFd(int at, const char* path, bool followFinal) {
    int flags = O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC;
    if (!followFinal)
        flags |= O_NOFOLLOW;
    int fd;
    do
        fd = openat(at, path, flags);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// Paths longer than the system's limit are opened piece by piece, each piece relative to the last.
int openFolder(const std::string& path) {
    if (path.size() < PATH_MAX)
        return openDirectoryFd(AT_FDCWD, path.c_str(), true);
    int fd = AT_FDCWD;
    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t end = path.size();
        if (end - start >= PATH_MAX) {
            end = path.rfind('/', start + PATH_MAX - 1);
            if (end == std::string::npos || end <= start)
                break;
        }
        const std::string piece = path.substr(start, end - start);
        const int next = openDirectoryFd(fd, piece.empty() ? "/" : piece.c_str(), true);
        if (fd != AT_FDCWD)
            close(fd);
        if (next < 0)
            return -1;
        fd = next;
        start = end + 1;
    }
    return fd == AT_FDCWD ? -1 : fd;
}
} // namespace

std::optional<ItemAttributes> attributesOfItem(const std::string& path) {
    if (path.empty())
        return std::nullopt;
    const auto slash = path.find_last_of('/');
    const std::string parent = slash == std::string::npos ? std::string(".")
                               : slash == 0               ? std::string(1, '/')
                                                          : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    FolderReader folder(parent);
    if (!folder.isOpen() || name.empty()) {
        struct stat st {};
        if (path.size() >= PATH_MAX || lstat(path.c_str(), &st) != 0)
            return std::nullopt;
        return fromStat(st);
    }
    return folder.attributesOf(name, path);
}

bool isExtensionHidden(const std::string& path) {
    std::array<unsigned char, finderInfoSize> info{};
    for (const char* attribute : {userFinderInfo, hfsPlusFinderInfo}) {
        const ssize_t length = lgetxattr(path.c_str(), attribute, info.data(), info.size());
        if (length >= 0)
            return hiddenFromFinderInfo(info, length);
    }
    return false;
}

FolderReader::FolderReader(const std::string& path) {
    fd_ = openFolder(path);
    if (fd_ < 0)
        return;
    // The stream owns the descriptor from here on; entries are read relative to the same descriptor.
    dir_ = fdopendir(fd_);
    if (!dir_) {
        close(fd_);
        fd_ = -1;
        return;
    }
    hfsPlus_ = onHfsPlus(fd_);
}

FolderReader::~FolderReader() {
    if (dir_)
        closedir(static_cast<DIR*>(dir_));
}

std::optional<std::string> FolderReader::nextName() {
    if (!dir_)
        return std::nullopt;
    while (const dirent* entry = readdir(static_cast<DIR*>(dir_))) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        return std::string(entry->d_name);
    }
    return std::nullopt;
}

std::optional<ItemAttributes> FolderReader::attributesOf(const std::string& name,
                                                         const std::string& fullPath) const {
    struct stat st {};
    if (fd_ < 0 || fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    ItemAttributes attributes = fromStat(st);
    attributes.extensionHidden = extensionHiddenAt(fd_, name, fullPath, hfsPlus_);
    return attributes;
}

std::optional<std::vector<std::string>> contentsOfDirectory(const std::string& path) {
    FolderReader folder(path);
    if (!folder.isOpen())
        return std::nullopt;
    std::vector<std::string> names;
    while (auto name = folder.nextName())
        names.push_back(std::move(*name));
    return names;
}

bool isExistingFolder(const std::string& path) {
    if (path.empty())
        return false;
    struct stat st {};
    if (path.size() < PATH_MAX)
        return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    const int fd = openFolder(path);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}
