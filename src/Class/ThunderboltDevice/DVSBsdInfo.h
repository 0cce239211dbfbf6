#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

// One volume of a disk (a partition, or a whole RAID member). Sizes count 512-byte blocks.
class DVSBsdInfo {
public:
    const std::optional<std::string>& devPath() const { return devPath_; }
    void setDevPath(std::optional<std::string> value) { devPath_ = std::move(value); }
    const std::optional<std::string>& mountPoint() const { return mountPoint_; }
    void setMountPoint(std::optional<std::string> value) { mountPoint_ = std::move(value); }
    std::optional<std::int64_t> capacitySize() const { return capacitySize_; }
    void setCapacitySize(std::optional<std::int64_t> value) { capacitySize_ = value; }
    std::optional<std::int64_t> availableSize() const { return availableSize_; }
    void setAvailableSize(std::optional<std::int64_t> value) { availableSize_ = value; }

private:
    std::optional<std::string> devPath_;
    std::optional<std::string>
        mountPoint_; // absent while not mounted; empty when the free-space line was short
    std::optional<std::int64_t> capacitySize_;
    std::optional<std::int64_t> availableSize_;
};
