#include "SourcePrefetch.h"

#include <algorithm>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

SourcePrefetch::SourcePrefetch(std::string folder) : folder_(std::move(folder)) {}

void SourcePrefetch::before(const std::vector<std::string>& names, std::size_t index) {
    next_ = std::max(next_, index + 1);
    const std::size_t end = std::min(names.size(), index + 1 + kFilesAhead);
    for (; next_ < end; ++next_)
        hint(folder_ + "/" + names[next_]);
}

void SourcePrefetch::hint(const std::string& path) const {
    // Opening a FIFO would let a writer blocked on it go on, and opening a device can act on it (a tape
    // rewinds): only what is a regular file before and after the open is touched.
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0)
        return;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        ::posix_fadvise(fd, 0, std::min<long long>(st.st_size, kBytesPerFile), POSIX_FADV_WILLNEED);
    ::close(fd);
}
