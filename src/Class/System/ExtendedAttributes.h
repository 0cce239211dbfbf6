#pragma once

#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

// The extended attributes a copy takes along from its source, as `cp -a` does: user.*, security.* and
// the POSIX access ACL (system.posix_acl_access), read from one handle and set on another.
class ExtendedAttributes {
public:
    // One system call for a file without any (the usual case).
    static ExtendedAttributes read(int fd);
    bool empty() const { return entries_.empty(); }
    // Sets them on fd. False where the file system keeps no user attributes or no ACL; a security.*
    // attribute it refuses is left out (the system's own labels are its to give).
    bool applyTo(int fd) const;
    // mode with the group bits the ACL's owning group entry gives, for a copy without the ACL: the mode's
    // own group bits are the ACL's mask, which would widen the owning group's access. mode itself
    // without an ACL.
    mode_t withoutAcl(mode_t mode) const;

private:
    std::vector<std::pair<std::string, std::string>> entries_;
};
