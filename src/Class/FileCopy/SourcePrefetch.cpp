#include "SourcePrefetch.h"

#include <algorithm>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

void SourcePrefetch::before(int folderFd, const std::vector<std::string>& names, std::size_t index) {
    next_ = std::max(next_, index + 1);
    const std::size_t end = std::min(names.size(), index + 1 + kFilesAhead);
    for (; next_ < end; ++next_)
        hint(folderFd, names[next_]);
}

void SourcePrefetch::hint(int folderFd, const std::string& name) {
    // Opening a FIFO would let a writer blocked on it go on, and opening a device can act on it (a tape
    // rewinds): only what is a regular file before and after the open is touched.
    struct stat st;
    if (::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        st.st_size == 0)
        return;
    const int fd =
        ::openat(folderFd, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        ::posix_fadvise(fd, 0, std::min<long long>(st.st_size, kBytesPerFile), POSIX_FADV_WILLNEED);
    ::close(fd);
}
