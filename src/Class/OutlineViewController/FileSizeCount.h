#pragma once

#include "EntryExclusions.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

// One count of the files and bytes below a fixed list of chosen paths. Each count has its own totals, so
// a count that was superseded can never add into the totals of the one that replaced it. The walk keeps
// its pending folders in a list of its own (no recursion), shares them among a few threads, never
// follows a symbolic link and never opens anything but a folder.
class FileSizeCount {
public:
    using Progress = std::function<void()>;

    FileSizeCount(std::vector<std::string> chosenPaths, std::shared_ptr<const EntryExclusions> exclusions,
                  unsigned threads);

    // Counts every chosen path; returns true when the count ran to its end, false when it was stopped.
    // progress is called now and then while files are added (from any of the count's threads), at most
    // once per progressInterval.
    bool countTotalItemSize(std::stop_token stop, const Progress& progress);

    std::uint64_t totalSize() const { return totalSize_.load(std::memory_order_relaxed); }
    std::int64_t totalFiles() const { return totalFiles_.load(std::memory_order_relaxed); }

    static constexpr std::chrono::milliseconds progressInterval{20};

private:
    class Walk;

    // A chosen file adds its size (nothing when its extension is hidden); a chosen folder is walked.
    void sizeOfFolder(const std::string& path, Walk& walk);
    void add(std::uint64_t bytes, std::int64_t files, const Progress& progress);

    std::vector<std::string> chosenPaths_;
    std::shared_ptr<const EntryExclusions> exclusions_;
    unsigned threads_;
    std::atomic<std::uint64_t> totalSize_{0};
    std::atomic<std::int64_t> totalFiles_{0};
    std::atomic<std::int64_t> lastProgress_{0};
};
