#pragma once

#include "MachineWatcher.h"
#include "Result.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// Watches a world for what the program reacts to: a new registry snapshot (a hot-plug) and volumes
// appearing in, leaving or being renamed inside Volumes/. Built on inotify: one descriptor, readable
// when something happened.
class WorldWatcher : public MachineWatcher {
public:
    static Result<std::unique_ptr<WorldWatcher>> start(const std::filesystem::path& world);
    ~WorldWatcher() override;
    WorldWatcher(const WorldWatcher&) = delete;
    WorldWatcher& operator=(const WorldWatcher&) = delete;

    std::vector<Descriptor> descriptors() const override { return {{fd_, Descriptor::Event::readable}}; }
    std::vector<Change> takeChanges() override;

private:
    WorldWatcher(int fd, int worldWatch, int volumesWatch)
        : fd_(fd), worldWatch_(worldWatch), volumesWatch_(volumesWatch) {}

    int fd_;
    int worldWatch_;
    int volumesWatch_;
};
