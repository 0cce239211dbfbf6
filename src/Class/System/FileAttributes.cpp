#include "FileAttributes.h"

#include <cerrno>

#include <unistd.h>

namespace FileAttributes {
void setOwner(int fd, const struct stat& attributes) {
    if (::fchown(fd, attributes.st_uid, attributes.st_gid) != 0 && errno != EPERM)
        ::fchown(fd, static_cast<uid_t>(-1), attributes.st_gid);
}

bool setTimes(int fd, const struct stat& attributes) {
    const struct timespec times[2] = {attributes.st_atim, attributes.st_mtim};
    return ::futimens(fd, times) == 0;
}
} // namespace FileAttributes
