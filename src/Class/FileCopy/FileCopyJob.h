#pragma once

#include "HashManifest/ManifestGeneration.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Where a run's hash manifests go: each destination root gets one generation, written at the run's end
// (after its flush) by write, which returns what went wrong, or nothing once written.
struct HashManifestOutput {
    ManifestCreator creator;
    std::function<std::string(const std::string& root, const ManifestGeneration& generation)> write;
};

// One copy job: the chosen items, the source root they all lie under and the destination roots.
struct FileCopyJob {
    std::vector<std::string> SrcFileArray;
    std::string SrcDiskPath;
    std::vector<std::string> DesFileArray;
    std::int64_t totalFiles = 0;
    std::int64_t indexOfBackup = 0;
    bool bHiddenFiles = false;
    // None: nothing is hashed and no manifest is written.
    std::shared_ptr<const HashManifestOutput> hashManifests;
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
    // Destinations whose hash manifest could not be written.
    std::int64_t manifestFailures = 0;
};

// What one destination took of a run: the bytes written to it, and the time its writes and flushes took.
// All destinations advance together, so its own speed is the one its disk allowed.
struct DestinationWork {
    std::int64_t bytesWritten = 0;
    std::chrono::nanoseconds diskTime{0};
};

// The same as the run keeps it, written from the copy's thread and the destination's lane.
struct DestinationTime {
    std::atomic<std::int64_t> bytesWritten{0};
    std::atomic<std::int64_t> diskNanoseconds{0};

    void addTimeSince(std::chrono::steady_clock::time_point start) {
        diskNanoseconds.fetch_add(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
                .count(),
            std::memory_order_relaxed);
    }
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

    // Destinations whose hash manifest was not written.
    std::atomic<std::int64_t> manifestFailures{0};
    // Per destination root, in the job's order; the run sets how many there are before it writes.
    static constexpr std::size_t kTimedDestinations = 64;
    std::array<DestinationTime, kTimedDestinations> destinations;
    std::atomic<std::size_t> destinationCount{0};
    // Held by the worker while it posts; a stop takes it too, so that nothing is posted once the stop
    // has returned. Recursive, since a handler on the worker may stop its own run.
    std::recursive_mutex postGate;

    FileCopyCounts snapshot() const {
        return {filesCopied.load(),         filesFailed.load(), readFailures.load(),
                createFailures.load(),      writeFailures.load(),  verifyFailures.load(),
                bytesProcessed.load(),      unsavedDestinations.load(), filesSavedElsewhere.load(),
                manifestFailures.load()};
    }
    std::vector<DestinationWork> destinationWork() const {
        std::vector<DestinationWork> work(std::min(destinationCount.load(), kTimedDestinations));
        for (std::size_t i = 0; i < work.size(); ++i)
            work[i] = {
                destinations[i].bytesWritten.load(std::memory_order_relaxed),
                std::chrono::nanoseconds(destinations[i].diskNanoseconds.load(std::memory_order_relaxed))};
        return work;
    }
};
