#pragma once

#include <sys/stat.h>

// The attributes a copy takes over from its source, set on an open handle.
namespace FileAttributes {
// Owner and group where the system lets us; only the superuser may give files away, so a refused owner
// still leaves the group tried, and neither is an error of the copy.
void setOwner(int fd, const struct stat& attributes);
// Access and modification times; false with errno set where they cannot be set.
bool setTimes(int fd, const struct stat& attributes);
} // namespace FileAttributes
