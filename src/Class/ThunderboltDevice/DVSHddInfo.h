/*
 * Holds what a scan learns about one physical disk. The scan creates it with model and serial
 * number, adds it to a list, and then fills in node, size, flags and volumes from the media below
 * the disk. Volumes are shared objects, so mount points set later show up for every holder.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ThunderboltDevice/DVSBsdInfo.h"

// One physical disk with its volumes; the first volume is the disk's principal one.
class DVSHddInfo {
public:
    const std::optional<std::string>& hddModel() const { return hddModel_; }
    void setHddModel(std::optional<std::string> value) { hddModel_ = std::move(value); }
    const std::optional<std::string>& hddSN() const { return hddSN_; }
    void setHddSN(std::optional<std::string> value) { hddSN_ = std::move(value); }
    const std::optional<std::string>& devPath() const { return devPath_; }
    void setDevPath(std::optional<std::string> value) { devPath_ = std::move(value); }
    const std::optional<std::string>& slotPath() const { return slotPath_; }
    void setSlotPath(std::optional<std::string> value) { slotPath_ = std::move(value); }
    bool isUnFormated() const { return isUnFormated_; }
    void setIsUnFormated(bool value) { isUnFormated_ = value; }
    bool isRaidFormated() const { return isRaidFormated_; }
    void setIsRaidFormated(bool value) { isRaidFormated_ = value; }
    std::optional<std::int64_t> diskSize() const { return diskSize_; }
    void setDiskSize(std::optional<std::int64_t> value) { diskSize_ = value; }
    const std::vector<std::shared_ptr<DVSBsdInfo>>& bsdPathArray() const { return bsdPathArray_; }
    // Lets the scan append volumes in place; appending may invalidate iterators and references
    // into the vector.
    std::vector<std::shared_ptr<DVSBsdInfo>>& bsdPathArray() { return bsdPathArray_; }
    void setBsdPathArray(std::vector<std::shared_ptr<DVSBsdInfo>> value) { bsdPathArray_ = std::move(value); }

private:
    std::optional<std::string> hddModel_;
    std::optional<std::string> hddSN_;
    std::optional<std::string> devPath_;  // whole-disk node
    std::optional<std::string> slotPath_; // bay name, empty for no known bay; absent outside enclosures
    // Stays false unless the scan sets it, and the test behind it differs between kinds of
    // enclosure.
    bool isUnFormated_ = false;
    bool isRaidFormated_ = false;
    // Unlike the volumes' sizes, which count 512-byte blocks, so the two need converting before
    // they are compared.
    std::optional<std::int64_t> diskSize_; // bytes
    std::vector<std::shared_ptr<DVSBsdInfo>> bsdPathArray_;
};
