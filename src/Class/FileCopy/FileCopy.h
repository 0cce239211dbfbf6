#pragma once

#include "FileCopy/FileCopyJob.h"
#include "System/MachineSettings.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sys/stat.h>

class EventCenter;

// The copy engine: holds one copy job and runs it on a worker thread of its own, which posts
// "FileCopyMessage", "FileProgress", "TotalProgress" and "BackupFinish" on the event center. The worker
// takes its own copy of the job when it starts, so a new job may be set while a stopped worker ends.
class FileCopy {
public:
    // A "FileCopyMessage" holds its text under "MessageInfo"; a file not copied to a destination also
    // carries this kind, so that readers tell a failure by the kind and never by the wording.
    static constexpr const char* kMessageKindKey = "MessageKind";
    static constexpr const char* kCopyFailureKind = "CopyFailure";

    FileCopy(EventCenter& center, MachineSettings settings);
    // Asks every worker still running to stop and waits for them.
    ~FileCopy();
    FileCopy(const FileCopy&) = delete;
    FileCopy& operator=(const FileCopy&) = delete;

    void SetBackupDiskValue(const std::vector<std::string>& paths, const std::string& srcPath,
                            const std::vector<std::string>& desArray);
    void setTotalFiles(std::int64_t count) { job_.totalFiles = count; }
    std::int64_t totalFiles() const { return job_.totalFiles; }
    void setBVerifyFiles(bool on) { verifyFiles_.store(on); }
    bool bVerifyFiles() const { return verifyFiles_.load(); }
    void setBHiddenFiles(bool on) { job_.bHiddenFiles = on; }
    bool bHiddenFiles() const { return job_.bHiddenFiles; }
    // Hash manifests for the runs started from now on (none: off, nothing is hashed).
    void setHashManifests(std::shared_ptr<const HashManifestOutput> output) {
        job_.hashManifests = std::move(output);
    }
    const FileCopyJob& job() const { return job_; }

    // Stops a worker still held, then starts a new one on a copy of the job. Returns at once.
    void startCopyThread();
    // Asks the worker to stop and lets go of it. Returns once the worker can post nothing more: at once,
    // unless it is inside a post.
    void stopCopyThread();
    // True while the last worker started has not returned.
    bool isCopyThreadRunning() const;
    // Waits until every worker started so far has returned.
    void waitForCopyThreads();
    // Waits at most timeout for the last worker started to return; true once it has (or none runs).
    bool waitForCopyThread(std::chrono::milliseconds timeout);

    // Runs the job on the calling thread, as the worker does.
    void StartBackup();
    // The per-item steps of a run, on the calling thread over the current job (see FileCopyRun).
    int FileCopyOutArray(const std::string& source, const std::vector<std::string>& outArray);
    void createFileFolder(const std::string& folder, const struct stat& attributes);
    int FileCompare(const std::string& source, const std::vector<std::string>& outArray);
    bool isSkipFile(const std::string& path) const;
    // The same with the item's attributes already read by the caller (nullptr when they cannot be).
    bool isSkipFile(const std::string& path, const struct stat* attributes) const;
    void CleanDiskValue();

    // What the last run did: files copied and failed, by kind. Final once "BackupFinish" is posted.
    FileCopyCounts counts() const;
    std::int64_t indexOfBackup() const;
    // Each destination's bytes and disk time in the last run, in the job's order; grows while it runs.
    std::vector<DestinationWork> destinationWork() const;

private:
    struct Worker {
        std::jthread thread;
        std::shared_ptr<FileCopyRunState> state;
    };
    std::shared_ptr<FileCopyRunState> newRun();
    void retireWorker();

    EventCenter& center_;
    MachineSettings settings_;
    FileCopyJob job_;
    std::atomic<bool> verifyFiles_{false};
    mutable std::mutex mutex_; // guards the workers and the state of the last run
    std::shared_ptr<FileCopyRunState> lastRun_;
    std::optional<Worker> copyThread_;
    std::vector<Worker> stopping_; // asked to stop, not yet known to have ended
    std::condition_variable workerEnded_;
};
