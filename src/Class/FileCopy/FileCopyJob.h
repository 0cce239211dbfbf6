#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// One copy job: the chosen items, the source root they all lie under and the destination roots.
struct FileCopyJob {
    std::vector<std::string> SrcFileArray;
    std::string SrcDiskPath;
    std::vector<std::string> DesFileArray;
    std::int64_t totalFiles = 0;
    std::int64_t indexOfBackup = 0;
    bool bHiddenFiles = false;
};

// What a run has done so far; final once "BackupFinish" has been posted.
struct FileCopyCounts {
    std::int64_t filesCopied = 0;    // reached every destination whole (and matched it, when verifying)
    std::int64_t filesFailed = 0;    // any of the failures below for the file
    std::int64_t readFailures = 0;   // source files not opened, not regular or not read to the end
    std::int64_t createFailures = 0; // (file, destination) pairs not created, including lost destinations
    std::int64_t writeFailures = 0;  // (file, destination) pairs whose write, attributes or rename failed
    std::int64_t verifyFailures = 0; // (file, destination) pairs that differed or could not be read back
    std::int64_t bytesProcessed = 0; // source bytes read so far, for copying and for verifying
    // Bit i: destination i could not save its files at the run's final flush.
    std::uint64_t unsavedDestinations = 0;
    // Of filesFailed: files whole on every destination but those that could not save their files.
    std::int64_t filesSavedElsewhere = 0;
};

// Shared between a worker and the engine that started it; written by the worker only.
struct FileCopyRunState {
    std::atomic<std::int64_t> indexOfBackup{0};
    std::atomic<std::int64_t> filesCopied{0};
    std::atomic<std::int64_t> filesFailed{0};
    std::atomic<std::int64_t> readFailures{0};
    std::atomic<std::int64_t> createFailures{0};
    std::atomic<std::int64_t> writeFailures{0};
    std::atomic<std::int64_t> verifyFailures{0};
    std::atomic<std::int64_t> bytesProcessed{0};
    std::atomic<std::uint64_t> unsavedDestinations{0};
    std::atomic<std::int64_t> filesSavedElsewhere{0};
    std::atomic<bool> finished{false}; // the worker body has returned, stopped or not
    // Held by the worker while it posts; a stop takes it too, so that nothing is posted once the stop
    // has returned. Recursive, since a handler on the worker may stop its own run.
    std::recursive_mutex postGate;

    FileCopyCounts snapshot() const {
        return {filesCopied.load(),    filesFailed.load(),         readFailures.load(),
                createFailures.load(), writeFailures.load(),       verifyFailures.load(),
                bytesProcessed.load(), unsavedDestinations.load(), filesSavedElsewhere.load()};
    }
};
