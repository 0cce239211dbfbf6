#include "SourcePrefetch.h"

#include "FileCopy/TaskLane.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

void SourcePrefetch::before(int folderFd, const std::vector<std::string>& names, std::size_t index,
                            TaskLane* lane, const std::string& folderPath, const SkipRule& skip) {
    next_ = std::max(next_, index + 1);
    const std::size_t end = std::min(names.size(), index + 1 + kFilesAhead);
    if (next_ >= end)
        return;
    if (lane) {
        if (next_ > index + 1 + kFilesAhead / 2)
            return; // more than half the window is still being looked at
        FileHandle folder(::fcntl(folderFd, F_DUPFD_CLOEXEC, 0));
        if (folder) {
            auto batch = std::make_shared<Batch>();
            batch->first = next_;
            batch->entries.resize(end - next_);
            std::vector<std::string> batchNames(names.begin() + static_cast<std::ptrdiff_t>(next_),
                                                names.begin() + static_cast<std::ptrdiff_t>(end));
            next_ = end;
            batch->ticket = lane->submit(
                [folder = std::move(folder), folderPath, batch, batchNames = std::move(batchNames), skip] {
                    for (std::size_t k = 0; k < batchNames.size(); ++k)
                        look(folder.get(), folderPath, batchNames[k], skip, batch->entries[k]);
                });
            batches_.push_back(std::move(batch));
            return;
        }
    }
    for (; next_ < end; ++next_)
        hint(folderFd, names[next_]);
}

SourcePrefetch::Entry* SourcePrefetch::ready(std::size_t index, TaskLane& lane) {
    // Batches the copy has gone past hold entries it looked at itself; their handles go with them.
    while (!batches_.empty() && batches_.front()->first + batches_.front()->entries.size() <= index)
        batches_.pop_front();
    if (batches_.empty() || batches_.front()->first > index || !lane.done(batches_.front()->ticket))
        return nullptr;
    return &batches_.front()->entries[index - batches_.front()->first];
}

void SourcePrefetch::look(int folderFd, const std::string& folderPath, const std::string& name,
                          const SkipRule& skip, Entry& entry) {
    entry.exists = ::fstatat(folderFd, name.c_str(), &entry.attributes, AT_SYMLINK_NOFOLLOW) == 0;
    entry.skipped = skip && skip(folderPath + "/" + name, entry.exists ? &entry.attributes : nullptr);
    // Opening a FIFO would let a writer blocked on it go on, and opening a device can act on it (a tape
    // rewinds): only what is a regular file before and after the open is touched.
    if (entry.skipped || !entry.exists || !S_ISREG(entry.attributes.st_mode))
        return;
    entry.file = openRegular(folderFd, name, entry.opened);
    if (entry.file && entry.opened.st_size > 0)
        ::posix_fadvise(entry.file.get(), 0, std::min<long long>(entry.opened.st_size, kBytesPerFile),
                        POSIX_FADV_WILLNEED);
}

FileHandle SourcePrefetch::openRegular(int folderFd, const std::string& name, struct stat& attributes) {
    FileHandle file(
        ::openat(folderFd, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
    if (!file || ::fstat(file.get(), &attributes) != 0)
        return {};
    if (!S_ISREG(attributes.st_mode)) {
        errno = EINVAL;
        return {};
    }
    return file;
}

void SourcePrefetch::hint(int folderFd, const std::string& name) {
    Entry entry;
    look(folderFd, {}, name, nullptr, entry);
}
