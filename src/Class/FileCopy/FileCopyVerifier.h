#pragma once

#include "FileCopy/FileCopyWriter.h"
#include "HashManifest/Xxh128Hasher.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>

class ReadBackBatch;

// Compares a source file with its copies as the disks hold them: each copy is read back with direct
// I/O (or after a sync and a drop of its cached pages where direct I/O is refused), chunk by chunk, the
// same chunk of every copy at the same time.
class FileCopyVerifier {
public:
    struct Hooks {
        std::function<bool()> stopRequested;
        std::function<void(std::int64_t)> bytesRead;
        std::function<void(float)> fileProgress;
        std::function<void(const std::string&)> message;
        std::function<void()> verifyFailure; // once per copy that failed
    };

    // buffer is the run's copy buffer (one chunk); one read-back chunk per destination is held here.
    FileCopyVerifier(std::size_t destinations, unsigned char* buffer, Hooks hooks);
    ~FileCopyVerifier();
    FileCopyVerifier(const FileCopyVerifier&) = delete;
    FileCopyVerifier& operator=(const FileCopyVerifier&) = delete;

    // Reads the open source from its start and compares it with the copy of every target. A target
    // without a folder is a failure when missingIsFailure, and left out otherwise. True when no copy
    // failed. On a stop it returns at once.
    bool compare(int sourceFd, const std::string& sourcePath, const struct stat& source,
                 const std::vector<FileCopyTarget>& targets, bool missingIsFailure);
    // Nothing could be compared: every target that counts is a failure.
    bool failAll(const std::vector<FileCopyTarget>& targets, bool missingIsFailure);

    // With hashing on, each copy's read-back is hashed as it is compared.
    void hashReadBacks(bool on) { hashReadBacks_ = on; }
    // Of the last file compared: whether target i's copy failed, and the hash of what was read back of it.
    bool copyFailed(std::size_t i) const { return i >= lastFailed_.size() || lastFailed_[i]; }
    Xxh128Digest readBackDigest(std::size_t i) const;

private:
    // Which copies of the file have failed so far.
    struct Outcome {
        std::vector<bool> failed;
        bool anyFailed = false;
    };
    void fail(Outcome& outcome, std::size_t i);
    // Reads the chunk at offset of every copy being read back and compares it with the n bytes of the
    // source in the copy buffer.
    void compareChunk(const std::vector<FileHandle>& readers, off_t offset, ssize_t n, Outcome& outcome);

    unsigned char* buffer_;
    unsigned char* readBackBuffer_;
    std::size_t destinations_;
    std::unique_ptr<ReadBackBatch> readBack_; // made on the first comparison
    Hooks hooks_;
    bool hashReadBacks_ = false;
    std::vector<Xxh128Hasher> readBackHashes_; // per destination
    std::vector<bool> lastFailed_;
};
