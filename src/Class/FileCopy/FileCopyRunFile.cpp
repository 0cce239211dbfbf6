// A file's copy: the source opened, one writer per destination, the data read once and written to each,
// then the copies handed to their lanes to be named or, with verification, named and read back here.
#include "FileCopyRun.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "System/Diagnostics.h"
#include "System/FileIo.h"
#include "System/Path.h"

namespace {
bool sameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// A file truncated, grown or rewritten while it was read would give a copy of neither its old nor its new
// content: its length and times must not have moved since it was opened. The bytes read are not held
// against the length: files of pseudo and network file systems often report less than they hold.
bool changedWhileRead(int fd, const struct stat& atOpen) {
    struct stat now;
    if (::fstat(fd, &now) != 0)
        return true;
    return now.st_size != atOpen.st_size || !sameTime(now.st_mtim, atOpen.st_mtim) ||
           !sameTime(now.st_ctim, atOpen.st_ctim);
}
} // namespace

int FileCopyRun::copyOneFile(int sourceDir, const std::string& name, const std::string& source,
                             const struct stat* known, const std::vector<FileCopyTarget>& targets,
                             SourcePrefetch::Entry* ahead, std::size_t entriesAfter) {
    postMessage("Duplicating " + shown(source));
    struct stat st;
    const FileHandle in = openSourceFile(sourceDir, name, source, known, ahead, st);
    if (!in) {
        reportReadFailure(source);
        return -1;
    }
    ++job_.indexOfBackup;
    state_->indexOfBackup.store(job_.indexOfBackup);
    postTotalProgress(job_.totalFiles > 0
                          ? static_cast<float>(job_.indexOfBackup) / static_cast<float>(job_.totalFiles)
                          : 0.0f);

    bool fileFailed = !openWriters(source, st, targets);
    off_t lastChunk = 0;
    switch (copyData(in.get(), source, st, lastChunk, fileFailed)) {
    case DataCopied::stopped:
        writers_.clear();
        return 1;
    case DataCopied::readFailed:
        writers_.clear();
        reportReadFailure(source);
        return -1;
    case DataCopied::whole:
        break;
    }
    // Read while the source is open; each copy gets them before it is named.
    if (ExtendedAttributes extended = ExtendedAttributes::read(in.get()); !extended.empty()) {
        const auto shared = std::make_shared<const ExtendedAttributes>(std::move(extended));
        for (auto& writer : writers_)
            writer.extended = shared;
    }
    if (verifyFiles_.load(std::memory_order_relaxed))
        nameAndVerify(in.get(), source, st, targets, fileFailed);
    else
        handOver(source, st, lastChunk, fileFailed, entriesAfter);
    return 1;
}

FileHandle FileCopyRun::openSourceFile(int sourceDir, const std::string& name, const std::string& source,
                                       const struct stat* known, SourcePrefetch::Entry* ahead,
                                       struct stat& st) {
    // FIFOs, sockets and devices are never opened: opening one could block or have effects of its own.
    if (known && !S_ISREG(known->st_mode)) {
        Diagnostics::log("Open of " + shown(source) + " for reading failed: not a regular file");
        return {};
    }
    if (ahead && ahead->file) {
        st = ahead->opened;
        return std::move(ahead->file);
    }
    return openRegularSource(sourceDir, name, source, st);
}

FileHandle FileCopyRun::openRegularSource(int sourceDir, const std::string& name, const std::string& path,
                                          struct stat& attributes) {
    // Checked once open, so that a FIFO or device swapped in for the file is never read.
    FileHandle in = sourceDir < 0 ? FileHandle{} : SourcePrefetch::openRegular(sourceDir, name, attributes);
    if (!in)
        reportOpenFailure(path, errno);
    return in;
}

FileHandle FileCopyRun::openSourceParent(const std::string& path, std::string& name) {
    const Path sourceRoot(job_.SrcDiskPath);
    const Path item(path);
    if (sourceRoot.text().empty() || !item.hasAncestor(sourceRoot) ||
        path.size() <= sourceRoot.text().size()) {
        const auto [parent, last] = item.splitLast();
        name = last;
        return FileHandle(::open(parent.empty() ? "/" : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    FileHandle current(::open(sourceRoot.text().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const auto [parent, last] = Path(path.substr(sourceRoot.text().size())).splitLast();
    name = last;
    for (const std::string& component : Path(parent).components()) {
        if (!current)
            break;
        if (component == "..") {
            errno = EINVAL;
            return {};
        }
        current.reset(::openat(current.get(), component.c_str(), FileCopyWalk::kFolderFlags));
    }
    return current;
}

bool FileCopyRun::openWriters(const std::string& source, const struct stat& st,
                              const std::vector<FileCopyTarget>& targets) {
    bool all = true;
    const auto cannotCreate = [&](std::size_t i, bool tell) {
        if (tell)
            reportOpenFailure(roots_[i].path + ": " + targets[i].name, errno);
        reportDestination(source, i, state_->createFailures);
        all = false;
    };
    writers_.clear();
    for (std::size_t i = 0; i < targets.size() && i < roots_.size(); ++i) {
        if (roots_[i].lost || targets[i].dirFd < 0) {
            cannotCreate(i, false);
            continue;
        }
        // The copy is made and named through the run's own handle of the folder, which its lane's tasks
        // keep open for as long as they need it.
        const std::shared_ptr<const FileHandle> folder = laneFolder(i, targets[i].dirFd, targets[i].folder);
        if (!folder) {
            cannotCreate(i, true);
            continue;
        }
        FileCopyTarget target = targets[i];
        target.dirFd = folder->get();
        FileCopyWriter writer(i, std::move(target), temporaryNames_);
        if (FileHandle spare = takeSpare(i, targets[i])) {
            writer.adopt(std::move(spare));
        } else if (!writer.create(st.st_mode, roots_[i].unnamedFiles)) {
            cannotCreate(i, outOfHandles(errno));
            continue;
        }
        writers_.push_back(std::move(writer));
    }
    return all;
}

FileCopyRun::DataCopied FileCopyRun::copyData(int in, const std::string& source, const struct stat& st,
                                              off_t& lastChunk, bool& fileFailed) {
    adviseSequential(in, st);
    if (sourceHash_)
        sourceHash_->reset();
    const auto length = static_cast<float>(st.st_size);
    std::int64_t done = 0;
    for (;;) {
        if (stopRequested())
            return DataCopied::stopped;
        // A file of more than one chunk shows its progress as it goes: the copies before it that are
        // named by now are settled, so that its events wait no longer than they must. Waiting for the
        // others would keep the source idle while a lane waits for its disk to take a write-out.
        if (done > 0)
            settleNamed();
        // Read until a read finds the end, whatever length the file reported: one system call more per
        // file than reading that length, and a file that reports 0 and holds data copies whole.
        const ssize_t n = FileIo::readFull(in, buffer_, kChunkSize);
        if (n < 0) {
            Diagnostics::log("Read of " + shown(source) + " failed: " + std::strerror(errno));
            return DataCopied::readFailed;
        }
        if (n == 0)
            break;
        state_->bytesProcessed.fetch_add(n, std::memory_order_relaxed);
        // Hashed here, while the chunk is still in the cache from its read: the source is never read twice.
        if (sourceHash_)
            sourceHash_->update(buffer_, static_cast<std::size_t>(n));
        // The last chunk's write-out is started once the copy is named; the others' at once, so that
        // the disks write while the rest is read. A short chunk is the last: readFull met the end.
        const bool last = static_cast<std::size_t>(n) < kChunkSize;
        for (auto& writer : writers_) {
            if (!writer.ok)
                continue;
            const auto started = std::chrono::steady_clock::now();
            const bool written = writer.write(buffer_, static_cast<std::size_t>(n));
            if (DestinationTime* time = destinationTime(writer.root())) {
                time->addTimeSince(started);
                if (written)
                    time->bytesWritten.fetch_add(n, std::memory_order_relaxed);
            }
            if (!written) {
                Diagnostics::log("Write of " + shown(source) + " to " + shown(roots_[writer.root()].path) +
                                 " failed: " + std::strerror(errno));
                writer.discard();
                reportDestination(source, writer.root(), state_->writeFailures);
                fileFailed = true;
            } else if (!last) {
                startWriteOut(writer.root(), writer.fd(), done, n);
            }
        }
        lastChunk = static_cast<off_t>(done);
        done += n;
        postFileProgress(length > 0 ? std::min(static_cast<float>(done) / length * 100.0f, 100.0f) : 100.0f);
        if (last)
            break;
    }
    if (changedWhileRead(in, st)) {
        Diagnostics::log(shown(source) + " changed while it was read; its copies are left out");
        return DataCopied::readFailed;
    }
    return DataCopied::whole;
}

void FileCopyRun::nameAndVerify(int in, const std::string& source, const struct stat& st,
                                const std::vector<FileCopyTarget>& targets, bool fileFailed) {
    settleAll();
    std::uint64_t where = 0;
    std::vector<FileCopyTarget> written(targets.size());
    for (auto& writer : writers_) {
        if (!writer.ok)
            continue;
        const std::size_t i = writer.root();
        const bool finished = writer.finish(
            st, [&] { return roots_[i].stillMounted(); }, roots_[i].path, *roots_[i].namedCopies);
        if (writer.attributesRefused)
            noteAttributesRefused(i);
        if (!finished) {
            writer.discard();
            reportDestination(source, i, state_->writeFailures);
            if (!writer.clashesWith.empty())
                reportClash(source, i, writer.clashesWith);
            fileFailed = true;
            continue;
        }
        // Start every destination's write-back now, so that the disks work side by side while the
        // read-back waits for one after the other.
        const auto started = std::chrono::steady_clock::now();
        ::sync_file_range(writer.fd(), 0, 0, SYNC_FILE_RANGE_WRITE);
        if (DestinationTime* time = destinationTime(i))
            time->addTimeSince(started);
        if (!writer.closeNamed(roots_[i].path)) {
            reportDestination(source, i, state_->writeFailures);
            fileFailed = true;
            continue;
        }
        written[i] = writer.target();
        if (i < 64)
            where |= std::uint64_t{1} << i;
    }
    if (where != 0) {
        const bool matched = verifier().compare(in, source, st, written, false);
        if (stopped_) {
            writers_.clear();
            return;
        }
        fileFailed = fileFailed || !matched;
        if (sourceHash_)
            fileFailed = !listVerified(source, st, where) || fileFailed;
    }
    writers_.clear();
    countFile(fileFailed, where);
}

bool FileCopyRun::listVerified(const std::string& source, const struct stat& st, std::uint64_t where) {
    const HashedFile file = hashedFile(source, st);
    bool allMatch = true;
    for (std::size_t i = 0; i < roots_.size() && i < 64; ++i) {
        // A copy that differed from the source, or could not be read back, failed there: not listed.
        if ((where >> i & 1) == 0 || verifier().copyFailed(i))
            continue;
        // The read-back's own hash against the hash of the bytes the copy was written from: the
        // source read twice must have given the same bytes.
        if (verifier().readBackDigest(i) == file.digest) {
            listFile(i, file, HashAction::verified);
            continue;
        }
        allMatch = false;
        ++state_->verifyFailures;
        postMessage("Verifying File ... Failed");
        listFile(i, file, HashAction::failed);
    }
    return allMatch;
}
