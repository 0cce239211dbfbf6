/*
 * Runs size counts on background threads and posts their notifications. startCountThread retires
 * the running count, makes a new FileSizeCount current and launches its thread; the totals are
 * read through current_ under mutex_. The thread handles in myThread_ and retired_ have no lock,
 * so starts and stops must not overlap.
 */
#include "FileSizeCounter.h"

#include "EventCenter/EventCenter.h"

#include <algorithm>
#include <initializer_list>

FileSizeCounter::FileSizeCounter(EventCenter& center, const MachineSettings& settings)
    : center_(center), exclusions_(std::make_shared<EntryExclusions>(settings)),
      threads_(std::clamp(std::thread::hardware_concurrency(), 1u, 8u)) {}

FileSizeCounter::~FileSizeCounter() {
    stopCountThread();
    // The jthreads of the retired counts are told to stop and joined here.
    retired_.clear();
}

void FileSizeCounter::startCountThread(std::vector<std::string> chosenPaths) {
    retireCurrentThread();
    auto count = std::make_shared<FileSizeCount>(std::move(chosenPaths), exclusions_, threads_);
    auto finished = std::make_shared<std::atomic<bool>>(false);
    auto postGate = std::make_shared<std::mutex>();
    {
        std::lock_guard lock(mutex_);
        current_ = count;
    }
    std::jthread thread([this, count, finished, postGate](std::stop_token stop) {
        const auto post = [&](std::initializer_list<const char*> names) {
            std::lock_guard gate(*postGate);
            // Tested while holding the gate: an earlier stop suppresses the post, and a later one
            // makes retireCurrentThread wait until all the names are out.
            if (stop.stop_requested())
                return;
            for (const char* name : names)
                center_.postNotificationName(name);
        };
        if (count->countTotalItemSize(stop, [&] { post({"FileSizeChange"}); }))
            post({"FileSizeChange", "UpdateDiskInFoColorFormFileListView"});
        *finished = true;
    });
    myThread_ = Running{std::move(thread), std::move(finished), std::move(postGate)};
}

void FileSizeCounter::stopCountThread() {
    retireCurrentThread();
}

void FileSizeCounter::retireCurrentThread() {
    // Erasing an entry joins its thread, which is brief because finished is set as the thread's
    // last step.
    std::erase_if(retired_, [](const Running& running) { return running.finished->load(); });
    if (!myThread_)
        return;
    myThread_->thread.request_stop();
    // Copied before the move below, which would leave the pointer in myThread_ null.
    const auto postGate = myThread_->postGate;
    retired_.push_back(std::move(*myThread_));
    myThread_.reset();
    // Waits out a post the count began before the stop.
    std::lock_guard gate(*postGate);
}

std::uint64_t FileSizeCounter::totalSize() const {
    std::lock_guard lock(mutex_);
    return current_ ? current_->totalSize() : 0;
}

std::int64_t FileSizeCounter::totalFiles() const {
    std::lock_guard lock(mutex_);
    return current_ ? current_->totalFiles() : 0;
}
