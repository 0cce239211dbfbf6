#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ThunderboltDevice/DVSHddInfo.h"

// One Thunderbolt device of the enclosure maker (a switch), with the disks inside it.
class DVSThunderboltInfo {
public:
    const std::optional<std::string>& moduleName() const { return moduleName_; }
    void setModuleName(std::optional<std::string> value) { moduleName_ = std::move(value); }
    std::optional<std::int64_t> uid() const { return uid_; }
    void setUid(std::optional<std::int64_t> value) { uid_ = value; }
    std::optional<std::int64_t> depth() const { return depth_; }
    void setDepth(std::optional<std::int64_t> value) { depth_ = value; }
    std::optional<std::int64_t> parentTb() const { return parentTb_; }
    void setParentTb(std::optional<std::int64_t> value) { parentTb_ = value; }
    std::optional<std::int64_t> routeSring() const { return routeSring_; }
    void setRouteSring(std::optional<std::int64_t> value) { routeSring_ = value; }
    std::optional<float> portNum() const { return portNum_; }
    void setPortNum(std::optional<float> value) { portNum_ = value; }
    const std::optional<std::string>& tbPath() const { return tbPath_; }
    void setTbPath(std::optional<std::string> value) { tbPath_ = std::move(value); }
    const std::vector<std::shared_ptr<DVSHddInfo>>& hddArray() const { return hddArray_; }
    std::vector<std::shared_ptr<DVSHddInfo>>& hddArray() { return hddArray_; }
    void setHddArray(std::vector<std::shared_ptr<DVSHddInfo>> value) { hddArray_ = std::move(value); }
    std::optional<std::int64_t> state() const { return state_; }
    void setState(std::optional<std::int64_t> value) { state_ = value; }
    std::optional<std::int64_t> moduleID() const { return moduleID_; }
    void setModuleID(std::optional<std::int64_t> value) { moduleID_ = value; }
    std::optional<std::int64_t> vendorID() const { return vendorID_; }
    void setVendorID(std::optional<std::int64_t> value) { vendorID_ = value; }
    const std::optional<std::string>& vendorName() const { return vendorName_; }
    void setVendorName(std::optional<std::string> value) { vendorName_ = std::move(value); }
    bool isUnauthorized() const { return isUnauthorized_; }
    void setIsUnauthorized(bool value) { isUnauthorized_ = value; }

private:
    std::optional<std::string> moduleName_;
    std::optional<std::int64_t> uid_;
    std::optional<std::int64_t> depth_;
    std::optional<std::int64_t> parentTb_; // UID of the upstream switch
    std::optional<std::int64_t> routeSring_;
    std::optional<float> portNum_;
    std::optional<std::string> tbPath_; // registry path; disks are tied to it
    std::vector<std::shared_ptr<DVSHddInfo>> hddArray_;
    std::optional<std::int64_t> state_;
    std::optional<std::int64_t> moduleID_;
    std::optional<std::int64_t> vendorID_;
    std::optional<std::string> vendorName_;
    // The user has not approved the device yet, so the host has set up none of its PCIe (no disks).
    bool isUnauthorized_ = false;
};
