#include "FileSizeCounter.h"

#include "EventCenter/EventCenter.h"

#include <algorithm>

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
    {
        std::lock_guard lock(mutex_);
        current_ = count;
    }
    std::jthread thread([this, count, finished](std::stop_token stop) {
        const bool complete =
            count->countTotalItemSize(stop, [this] { center_.postNotificationName("FileSizeChange"); });
        if (complete && !stop.stop_requested()) {
            center_.postNotificationName("FileSizeChange");
            center_.postNotificationName("UpdateDiskInFoColorFormFileListView");
        }
        *finished = true;
    });
    myThread_ = Running{std::move(thread), std::move(finished)};
}

void FileSizeCounter::stopCountThread() {
    retireCurrentThread();
}

void FileSizeCounter::retireCurrentThread() {
    std::erase_if(retired_, [](const Running& running) { return running.finished->load(); });
    if (!myThread_)
        return;
    myThread_->thread.request_stop();
    retired_.push_back(std::move(*myThread_));
    myThread_.reset();
}

std::uint64_t FileSizeCounter::totalSize() const {
    std::lock_guard lock(mutex_);
    return current_ ? current_->totalSize() : 0;
}

std::int64_t FileSizeCounter::totalFiles() const {
    std::lock_guard lock(mutex_);
    return current_ ? current_->totalFiles() : 0;
}
