#pragma once

#include "Result.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// Watches a world for what the program reacts to: a new registry snapshot (a hot-plug) and volumes
// appearing in, leaving or being renamed inside Volumes/. Built on inotify; the owner polls
// fileDescriptor() on its event loop and calls takeChanges() when it is readable.
class WorldWatcher {
public:
    enum class Change { registry, volumeMounted, volumeUnmounted, volumeRenamed };

    static Result<std::unique_ptr<WorldWatcher>> start(const std::filesystem::path& world);
    ~WorldWatcher();
    WorldWatcher(const WorldWatcher&) = delete;
    WorldWatcher& operator=(const WorldWatcher&) = delete;

    int fileDescriptor() const { return fd_; }
    // The changes since the last call, in the order they happened; empty when there are none.
    std::vector<Change> takeChanges();

private:
    WorldWatcher(int fd, int worldWatch, int volumesWatch)
        : fd_(fd), worldWatch_(worldWatch), volumesWatch_(volumesWatch) {}

    int fd_;
    int worldWatch_;
    int volumesWatch_;
};
