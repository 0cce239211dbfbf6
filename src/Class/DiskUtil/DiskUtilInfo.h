#pragma once

#include <optional>
#include <string>
#include <utility>

// One job for the disk utility (erase or eject), made from a disk record.
class DiskUtilInfo {
public:
    const std::optional<std::string>& diskSN() const { return diskSN_; }
    void setDiskSN(std::optional<std::string> value) { diskSN_ = std::move(value); }
    const std::optional<std::string>& diskModule() const { return diskModule_; }
    void setDiskModule(std::optional<std::string> value) { diskModule_ = std::move(value); }
    const std::optional<std::string>& diskPath() const { return diskPath_; }
    void setDiskPath(std::optional<std::string> value) { diskPath_ = std::move(value); }
    const std::optional<std::string>& diskVolume() const { return diskVolume_; }
    void setDiskVolume(std::optional<std::string> value) { diskVolume_ = std::move(value); }

private:
    std::optional<std::string> diskSN_;
    std::optional<std::string> diskModule_;
    std::optional<std::string> diskPath_;   // whole-disk node
    std::optional<std::string> diskVolume_; // volume name without folder
};
