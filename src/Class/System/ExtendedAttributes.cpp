#include "ExtendedAttributes.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <endian.h>
#include <sys/xattr.h>

namespace {
constexpr const char* kAccessAcl = "system.posix_acl_access";
// The kernel's form of an ACL: a 4-byte version, then entries of tag, permission bits and id.
constexpr std::size_t kAclHeader = 4;
constexpr std::size_t kAclEntry = 8;
constexpr std::uint16_t kAclGroupObj = 0x04;

bool copied(const std::string& name) {
    return name.starts_with("user.") || name.starts_with("security.") || name == kAccessAcl;
}
} // namespace

ExtendedAttributes ExtendedAttributes::read(int fd) {
    ExtendedAttributes found;
    std::string names(4096, '\0');
    ssize_t length = ::flistxattr(fd, names.data(), names.size());
    if (length < 0 && errno == ERANGE) {
        length = ::flistxattr(fd, nullptr, 0);
        names.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
        length = ::flistxattr(fd, names.data(), names.size());
    }
    if (length <= 0)
        return found;
    names.resize(static_cast<std::size_t>(length));
    for (std::size_t at = 0; at < names.size();) {
        const std::string name(names.c_str() + at);
        at += name.size() + 1;
        if (!copied(name))
            continue;
        const ssize_t size = ::fgetxattr(fd, name.c_str(), nullptr, 0);
        if (size < 0)
            continue;
        std::string value(static_cast<std::size_t>(size), '\0');
        const ssize_t got = ::fgetxattr(fd, name.c_str(), value.data(), value.size());
        if (got < 0)
            continue;
        value.resize(static_cast<std::size_t>(got));
        found.entries_.emplace_back(name, std::move(value));
    }
    return found;
}

bool ExtendedAttributes::applyTo(int fd) const {
    bool all = true;
    for (const auto& [name, value] : entries_) {
        if (::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0 &&
            !name.starts_with("security."))
            all = false;
    }
    return all;
}

mode_t ExtendedAttributes::withoutAcl(mode_t mode) const {
    for (const auto& [name, value] : entries_) {
        if (name != kAccessAcl)
            continue;
        for (std::size_t at = kAclHeader; at + kAclEntry <= value.size(); at += kAclEntry) {
            std::uint16_t tag = 0;
            std::uint16_t permissions = 0;
            std::memcpy(&tag, value.data() + at, sizeof tag);
            std::memcpy(&permissions, value.data() + at + 2, sizeof permissions);
            if (le16toh(tag) == kAclGroupObj)
                return static_cast<mode_t>((mode & ~static_cast<mode_t>(070)) |
                                           ((le16toh(permissions) & 07u) << 3));
        }
    }
    return mode;
}
