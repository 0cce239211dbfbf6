#include "FileCopyVerifier.h"

#include "FileCopy/ReadBackBatch.h"
#include "System/FileIo.h"
#include "System/FileHandle.h"
#include "System/Diagnostics.h"
#include "System/TextEncoding.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace {
// Direct I/O wants buffers aligned to the device's logical block; 4096 covers every common device.
constexpr std::size_t kBufferAlignment = 4096;
constexpr std::size_t kChunk = kFileCopyChunkSize;

// A destination file opened for reading back is taken from the disk, not from the page cache. Direct I/O
// is used where the file system offers it: the kernel first writes the file's dirty pages out and then
// reads the device, without the journal commit a full sync of every file would cost. Where it is refused
// (tmpfs, some network file systems) the file is synced and its cached pages dropped instead.
void dropCachedPages(int fd) {
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
}

// The copy's handle and its length.
FileHandle openForReadingBack(int dirFd, const std::string& name, off_t& length) {
    const int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    FileHandle fd(::openat(dirFd, name.c_str(), flags | O_DIRECT));
    if (!fd && errno == EINVAL) {
        fd.reset(::openat(dirFd, name.c_str(), flags));
        if (fd)
            dropCachedPages(fd.get());
    }
    struct stat st;
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    length = st.st_size;
    return fd;
}

// Completes a read back the batch left short of the source's chunk (or that direct I/O refused) at
// offset; the bytes go after those already read. Returns the total, or -1.
ssize_t completeReadBack(const ReadBackBatch::Read& read, std::size_t size) {
    std::size_t total = read.result > 0 ? static_cast<std::size_t>(read.result) : 0;
    if (read.result < 0 && read.error != EINVAL)
        return -1;
    ReadBackBatch::Read rest{read.fd, read.buffer + total, size - total,
                             read.offset + static_cast<off_t>(total)};
    ReadBackBatch::readSequentially(rest);
    if (rest.result < 0 && rest.error == EINVAL) {
        // A direct read refused at an unaligned tail: go on without direct I/O, from the disk all the same.
        const int flags = ::fcntl(read.fd, F_GETFL);
        if (flags < 0 || ::fcntl(read.fd, F_SETFL, flags & ~O_DIRECT) != 0)
            return -1;
        dropCachedPages(read.fd);
        ReadBackBatch::readSequentially(rest);
    }
    return rest.result < 0 ? -1 : static_cast<ssize_t>(total + static_cast<std::size_t>(rest.result));
}
} // namespace

FileCopyVerifier::FileCopyVerifier(std::size_t destinations, unsigned char* buffer, Hooks hooks)
    : buffer_(buffer), destinations_(std::max<std::size_t>(destinations, 1)), hooks_(std::move(hooks)) {
    // One read-back buffer per destination: every destination's chunk is read at the same time.
    readBackBuffer_ =
        static_cast<unsigned char*>(std::aligned_alloc(kBufferAlignment, kChunk * destinations_));
    if (!readBackBuffer_)
        std::abort();
}

FileCopyVerifier::~FileCopyVerifier() {
    std::free(readBackBuffer_);
}

bool FileCopyVerifier::failAll(const std::vector<FileCopyTarget>& targets, bool missingIsFailure) {
    bool anyFailed = false;
    for (const auto& target : targets) {
        if (target.dirFd >= 0 || missingIsFailure) {
            hooks_.verifyFailure();
            anyFailed = true;
        }
    }
    if (anyFailed)
        hooks_.message("Verifying File ... Failed");
    return !anyFailed;
}

void FileCopyVerifier::fail(Outcome& outcome, std::size_t i) {
    if (!outcome.failed[i]) {
        outcome.failed[i] = true;
        hooks_.verifyFailure();
    }
    outcome.anyFailed = true;
    hooks_.message("Verifying File ... Failed");
}

void FileCopyVerifier::compareChunk(const std::vector<FileHandle>& readers, off_t offset, ssize_t n,
                                    Outcome& outcome) {
    std::vector<ReadBackBatch::Read> reads;
    for (std::size_t i = 0; i < readers.size() && i < destinations_; ++i) {
        if (readers[i])
            reads.push_back({readers[i].get(), readBackBuffer_ + i * kChunk, kChunk, offset});
    }
    readBack_->run(reads);
    for (const auto& read : reads) {
        const auto i = static_cast<std::size_t>(read.buffer - readBackBuffer_) / kChunk;
        // The chunk is asked for whole, so a result short of the source's is an end or a refusal.
        const ssize_t m = read.result >= n ? read.result : completeReadBack(read, kChunk);
        if (m != n || std::memcmp(buffer_, read.buffer, static_cast<std::size_t>(n)) != 0)
            fail(outcome, i);
        else if (hashReadBacks_)
            readBackHashes_[i].update(read.buffer, static_cast<std::size_t>(n));
    }
}

bool FileCopyVerifier::compare(int sourceFd, const std::string& sourcePath, const struct stat& source,
                               const std::vector<FileCopyTarget>& targets, bool missingIsFailure) {
    hooks_.message("Verifying File ...");
    std::vector<FileHandle> readers(targets.size());
    std::vector<off_t> lengths(targets.size(), 0);
    Outcome outcome{std::vector<bool>(targets.size(), false)};
    lastFailed_.assign(targets.size(), true);
    if (hashReadBacks_) {
        readBackHashes_.resize(std::max(readBackHashes_.size(), targets.size()));
        for (auto& hash : readBackHashes_)
            hash.reset();
    }
    for (std::size_t i = 0; i < targets.size(); ++i) {
        if (targets[i].dirFd >= 0)
            readers[i] = openForReadingBack(targets[i].dirFd, targets[i].name, lengths[i]);
        if (!readers[i] && (targets[i].dirFd >= 0 || missingIsFailure))
            fail(outcome, i);
    }

    if (!readBack_)
        readBack_ = std::make_unique<ReadBackBatch>(static_cast<unsigned>(destinations_));
    const auto length = static_cast<float>(source.st_size);
    std::int64_t done = 0;
    for (;;) {
        if (hooks_.stopRequested())
            return !outcome.anyFailed;
        const ssize_t n = FileIo::preadFull(sourceFd, buffer_, kChunk, static_cast<off_t>(done));
        if (n <= 0) {
            if (n < 0)
                Diagnostics::log("Read of " + TextEncoding::escapedForDisplay(sourcePath) +
                                 " failed: " + std::strerror(errno));
            // A source that ended on a chunk boundary (or is empty): a copy that goes on is told by its
            // length, without reading it once more.
            for (std::size_t i = 0; i < readers.size(); ++i) {
                if (readers[i] && (n < 0 || (!outcome.failed[i] && lengths[i] != done)))
                    fail(outcome, i);
            }
            break;
        }
        hooks_.bytesRead(n);
        compareChunk(readers, static_cast<off_t>(done), n, outcome);
        done += n;
        hooks_.fileProgress(length > 0 ? std::min(static_cast<float>(done) / length * 100.0f, 100.0f)
                                       : 100.0f);
        if (static_cast<std::size_t>(n) < kChunk)
            break;
    }
    if (!outcome.anyFailed)
        hooks_.message("Verifying File ... Succeeded");
    lastFailed_ = outcome.failed;
    return !outcome.anyFailed;
}

Xxh128Digest FileCopyVerifier::readBackDigest(std::size_t i) const {
    return i < readBackHashes_.size() ? readBackHashes_[i].digest() : Xxh128Digest{};
}
