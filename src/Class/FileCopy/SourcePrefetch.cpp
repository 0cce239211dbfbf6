#include "SourcePrefetch.h"

#include "FileCopy/TaskLane.h"

#include <algorithm>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

void SourcePrefetch::before(int folderFd, const std::vector<std::string>& names, std::size_t index,
                            TaskLane* lane) {
    next_ = std::max(next_, index + 1);
    const std::size_t end = std::min(names.size(), index + 1 + kFilesAhead);
    if (next_ >= end)
        return;
    if (lane) {
        if (next_ > index + 1 + kFilesAhead / 2)
            return; // more than half the window is still being read
        const int folder = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
        if (folder >= 0) {
            std::vector<std::string> batch(names.begin() + static_cast<std::ptrdiff_t>(next_),
                                           names.begin() + static_cast<std::ptrdiff_t>(end));
            next_ = end;
            lane->submit(
                [folder, batch = std::move(batch)] {
                    for (const auto& name : batch)
                        hint(folder, name);
                    ::close(folder);
                },
                true);
            return;
        }
    }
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
