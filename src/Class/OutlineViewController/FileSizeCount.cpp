/*
 * Totals the files and bytes below the chosen paths. countTotalItemSize hands each path to
 * sizeOfFolder, which adds a file directly and queues a folder in a Walk. The walk's threads then
 * take folders from that list, put back the subfolders they find and add the files in batches. A
 * mutex guards the list and the busy count, while the totals are atomics that can be read during
 * the walk.
 */
#include "FileSizeCount.h"

#include "ItemAttributes.h"

#include <condition_variable>
#include <mutex>
#include <thread>

// The folders still to be listed, shared by the threads of one count.
class FileSizeCount::Walk {
public:
    Walk(FileSizeCount& count, std::stop_token stop, const Progress& progress)
        : count_(count), stop_(std::move(stop)), progress_(progress) {}

    void push(std::string folder) {
        std::lock_guard lock(mutex_);
        pending_.push_back(std::move(folder));
    }

    void run(unsigned threads) {
        // The calling thread is one of the workers, so threads = 1 starts no helper. The jthread
        // destructors join the helpers before run returns, so none outlives this Walk.
        std::vector<std::jthread> helpers;
        for (unsigned i = 1; i < threads; ++i)
            helpers.emplace_back([this] { work(); });
        work();
    }

    const Progress& progress() const { return progress_; }

private:
    void work() {
        std::vector<std::string> found;
        std::unique_lock lock(mutex_);
        for (;;) {
            // An empty list alone does not end the walk, because a busy thread may still bring
            // subfolders. A stop request does not notify changed_; a waiter notices it when a busy
            // worker returns and notifies.
            changed_.wait(lock, [&] { return !pending_.empty() || busy_ == 0 || stop_.stop_requested(); });
            if (pending_.empty() || stop_.stop_requested())
                break;
            std::string folder = std::move(pending_.back());
            pending_.pop_back();
            ++busy_;
            // The lock is released while the folder is read, so other threads can list theirs in
            // parallel.
            lock.unlock();
            found.clear();
            listFolder(folder, found);
            lock.lock();
            for (auto& subfolder : found)
                pending_.push_back(std::move(subfolder));
            // Lowered under the same lock that added the subfolders; otherwise a waiter could see
            // an empty list with nobody busy and leave early.
            --busy_;
            changed_.notify_all();
        }
        changed_.notify_all();
    }

    void listFolder(const std::string& path, std::vector<std::string>& subfolders) {
        FolderReader folder(path);
        std::uint64_t bytes = 0;
        std::int64_t files = 0;
        while (auto name = folder.nextName()) {
            if (stop_.stop_requested())
                break;
            std::string entryPath = joinPath(path, *name);
            const auto attributes = folder.attributesOf(*name, entryPath);
            if (count_.exclusions_->excludes(entryPath, *name, attributes, false))
                continue;
            if (attributes && attributes->type == ItemAttributes::Type::directory) {
                subfolders.push_back(std::move(entryPath));
                continue;
            }
            // An entry whose attributes cannot be read (it vanished, or its folder may be listed but not
            // searched) counts as one file of 0 bytes.
            bytes += attributes ? attributes->size : 0;
            // Batching spares the shared atomics and the clock an access per file: 600 files in
            // one folder reach add as 256, 256 and 88.
            if (++files == 256) {
                count_.add(bytes, files, progress_);
                bytes = 0;
                files = 0;
            }
        }
        if (files > 0)
            count_.add(bytes, files, progress_);
    }

    FileSizeCount& count_;
    std::stop_token stop_;
    const Progress& progress_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> pending_;
    int busy_ = 0;
};

FileSizeCount::FileSizeCount(std::vector<std::string> chosenPaths,
                             std::shared_ptr<const EntryExclusions> exclusions, unsigned threads)
    : chosenPaths_(std::move(chosenPaths)), exclusions_(std::move(exclusions)),
      threads_(threads ? threads : 1) {}

bool FileSizeCount::countTotalItemSize(std::stop_token stop, const Progress& progress) {
    Walk walk(*this, stop, progress);
    for (const std::string& path : chosenPaths_) {
        if (stop.stop_requested())
            return false;
        sizeOfFolder(path, walk);
    }
    walk.run(threads_);
    return !stop.stop_requested();
}

void FileSizeCount::sizeOfFolder(const std::string& path, Walk& walk) {
    if (isExistingFolder(path)) {
        walk.push(path);
        return;
    }
    // A path whose attributes cannot be read (the empty root path among them) counts as one file of 0 bytes.
    const auto attributes = attributesOfItem(path);
    if (attributes && attributes->extensionHidden)
        return;
    add(attributes ? attributes->size : 0, 1, walk.progress());
}

void FileSizeCount::add(std::uint64_t bytes, std::int64_t files, const Progress& progress) {
    totalSize_.fetch_add(bytes, std::memory_order_relaxed);
    totalFiles_.fetch_add(files, std::memory_order_relaxed);
    if (!progress)
        return;
    const std::int64_t now = std::chrono::duration_cast<std::chrono::microseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count();
    std::int64_t last = lastProgress_.load(std::memory_order_relaxed);
    const auto interval = std::chrono::duration_cast<std::chrono::microseconds>(progressInterval).count();
    // When several threads find the interval over, the exchange lets one of them report and fails
    // for those holding an outdated last. With last = 100000, a call at 115000 microseconds stays
    // silent and one at 120000 may report.
    if (now - last >= interval && lastProgress_.compare_exchange_strong(last, now))
        progress();
}
