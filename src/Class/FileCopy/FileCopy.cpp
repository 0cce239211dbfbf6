/*
 * Holds one copy job and the threads that run it. Starting a copy retires the current worker, then
 * gives a new one a fresh state object and its own copy of the job; a FileCopyRun on that thread
 * does the copying and posting. mutex_ guards the worker handles and the pointer to the last
 * state, while the counters inside that state are atomics, so the getters can read them during a
 * run. job_ is read and written without the lock, so set it and start the copy from one thread.
 */
#include "FileCopy.h"

#include <algorithm>

#include "EventCenter/EventCenter.h"
#include "FileCopy/FileCopyRun.h"

FileCopy::FileCopy(EventCenter& center, MachineSettings settings)
    : center_(center), settings_(std::move(settings)), lastRun_(std::make_shared<FileCopyRunState>()) {}

FileCopy::~FileCopy() {
    stopCopyThread();
    waitForCopyThreads();
}

// Call setTotalFiles after this, since the count goes back to 0 here; the hidden-files choice and
// the manifest output stay as they were.
void FileCopy::SetBackupDiskValue(const std::vector<std::string>& paths, const std::string& srcPath,
                                  const std::vector<std::string>& desArray) {
    job_.SrcFileArray = paths;
    job_.SrcDiskPath = srcPath;
    job_.DesFileArray = desArray;
    job_.totalFiles = 0;
    job_.indexOfBackup = 0;
}

void FileCopy::CleanDiskValue() {
    job_.SrcFileArray.clear();
    job_.SrcDiskPath.clear();
    job_.DesFileArray.clear();
    job_.totalFiles = 0;
    job_.indexOfBackup = 0;
}

bool FileCopy::isSkipFile(const std::string& path) const {
    return FileCopyRun::isSkipFile(path, settings_, job_.bHiddenFiles);
}

bool FileCopy::isSkipFile(const std::string& path, const struct stat* attributes) const {
    return FileCopyRun::isSkipFile(path, attributes, settings_, job_.bHiddenFiles);
}

std::shared_ptr<FileCopyRunState> FileCopy::newRun() {
    auto state = std::make_shared<FileCopyRunState>();
    std::lock_guard lock(mutex_);
    lastRun_ = state;
    return state;
}

void FileCopy::retireWorker() {
    std::shared_ptr<FileCopyRunState> retired;
    {
        std::lock_guard lock(mutex_);
        // Erasing a worker joins its thread. One marked finished has no more need of mutex_, so
        // the join cannot deadlock under the lock.
        std::erase_if(stopping_, [](const Worker& worker) { return worker.state->finished.load(); });
        if (!copyThread_)
            return;
        copyThread_->thread.request_stop();
        retired = copyThread_->state;
        // Parked and not joined: the caller may be a handler on this very thread, which would then
        // wait for itself.
        stopping_.push_back(std::move(*copyThread_));
        copyThread_.reset();
    }
    // Waits out a post the worker began before the stop; a handler of that post may need our lock.
    std::lock_guard gate(retired->postGate);
}

void FileCopy::startCopyThread() {
    retireWorker();
    // newRun takes mutex_ itself and the mutex is not recursive, so this has to come before the
    // lock below.
    auto state = newRun();
    // Held while the thread starts, so that a handler on the new worker that stops it finds its handle.
    std::lock_guard lock(mutex_);
    Worker& worker = copyThread_.emplace();
    worker.state = state;
    worker.thread = std::jthread([this, job = job_, state](std::stop_token stop) {
        {
            // The inner scope destroys the run, which settles its last copies, before finished
            // tells a waiter that the worker is done.
            FileCopyRun run(center_, settings_, job, verifyFiles_, state, std::move(stop));
            run.StartBackup();
        }
        {
            // Set under the lock, so that a waiter between its test and its sleep cannot miss the
            // notification.
            std::lock_guard ended(mutex_);
            state->finished.store(true);
        }
        workerEnded_.notify_all();
    });
}

void FileCopy::stopCopyThread() {
    retireWorker();
}

bool FileCopy::isCopyThreadRunning() const {
    std::lock_guard lock(mutex_);
    return copyThread_ && !copyThread_->state->finished.load();
}

void FileCopy::waitForCopyThreads() {
    std::unique_lock lock(mutex_);
    const auto finished = [](const Worker& worker) { return worker.state->finished.load(); };
    // The handles stay where they are, so that a handler on a worker can still stop it while we wait.
    workerEnded_.wait(lock, [&] {
        return std::all_of(stopping_.begin(), stopping_.end(), finished) &&
               (!copyThread_ || finished(*copyThread_));
    });
    std::erase_if(stopping_, finished);
    copyThread_.reset();
}

// Looks at copyThread_ only: right after stopCopyThread it returns true at once, even if the
// stopped worker is still ending.
bool FileCopy::waitForCopyThread(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return workerEnded_.wait_for(lock, timeout,
                                 [&] { return !copyThread_ || copyThread_->state->finished.load(); });
}

void FileCopy::StartBackup() {
    auto state = newRun();
    FileCopyRun run(center_, settings_, job_, verifyFiles_, state);
    run.StartBackup();
    // A worker empties only its own copy of the job; this call also empties the engine's, unless
    // the run was stopped.
    if (!run.stopped())
        CleanDiskValue();
    state->finished.store(true);
}

int FileCopy::FileCopyOutArray(const std::string& source, const std::vector<std::string>& outArray) {
    FileCopyRun run(center_, settings_, job_, verifyFiles_, newRun());
    return run.FileCopyOutArray(source, outArray);
}

void FileCopy::createFileFolder(const std::string& folder, const struct stat& attributes) {
    FileCopyRun run(center_, settings_, job_, verifyFiles_, newRun());
    run.createFileFolder(folder, attributes);
}

int FileCopy::FileCompare(const std::string& source, const std::vector<std::string>& outArray) {
    FileCopyRun run(center_, settings_, job_, verifyFiles_, newRun());
    return run.FileCompare(source, outArray);
}

FileCopyCounts FileCopy::counts() const {
    std::lock_guard lock(mutex_);
    return lastRun_->snapshot();
}

std::int64_t FileCopy::indexOfBackup() const {
    std::lock_guard lock(mutex_);
    return lastRun_->indexOfBackup.load();
}

std::vector<DestinationWork> FileCopy::destinationWork() const {
    std::lock_guard lock(mutex_);
    return lastRun_->destinationWork();
}
