#pragma once

#include "EntryExclusions.h"
#include "FileSizeCount.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class EventCenter;
struct MachineSettings;

// The background count of the chosen files and bytes. One count is current at a time; starting a new one
// asks the running one to stop without waiting for its walk. The totals are those of the current count
// only. While a count runs it posts "FileSizeChange" now and then; a count that runs to its end posts
// "FileSizeChange" and then "UpdateDiskInFoColorFormFileListView", all on its own threads (the window
// hands them to the main thread). Once startCountThread or stopCountThread has returned, the count it
// stopped posts nothing more: they wait out a post in progress, so a handler must neither wait for the
// caller nor start or stop a count itself.
class FileSizeCounter {
public:
    FileSizeCounter(EventCenter& center, const MachineSettings& settings);
    ~FileSizeCounter();
    FileSizeCounter(const FileSizeCounter&) = delete;
    FileSizeCounter& operator=(const FileSizeCounter&) = delete;

    // chosenPaths is the snapshot of the selection, taken by the caller on the main thread.
    void startCountThread(std::vector<std::string> chosenPaths);
    void stopCountThread();

    std::uint64_t totalSize() const;
    std::int64_t totalFiles() const;

private:
    struct Running {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> finished;
        std::shared_ptr<std::mutex> postGate; // held by the count while it posts
    };
    void retireCurrentThread();

    EventCenter& center_;
    std::shared_ptr<const EntryExclusions> exclusions_;
    unsigned threads_;
    mutable std::mutex mutex_;
    std::shared_ptr<FileSizeCount> current_;
    std::optional<Running> myThread_;
    std::vector<Running> retired_;
};
