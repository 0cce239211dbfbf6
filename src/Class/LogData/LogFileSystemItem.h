#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// One node of the log browser's flat list: the root is the documents folder, its children the log
// files in it, newest first. The root path and root node are class-wide, kept apart from the source
// file tree's own.
class LogFileSystemItem {
public:
    LogFileSystemItem(std::string path, LogFileSystemItem* parent);
    LogFileSystemItem(const LogFileSystemItem&) = delete;
    LogFileSystemItem& operator=(const LogFileSystemItem&) = delete;

    // Built on first request from the root path; pointers into it stay valid until the next
    // setrepoRootPath.
    static LogFileSystemItem& rootItem();
    static const std::string& repoRoot();
    // Always discards the root node, so the next rootItem() lists the folder again.
    static void setrepoRootPath(std::string path);

    // Listed on first call; empty for a node that is not a folder.
    const std::vector<std::unique_ptr<LogFileSystemItem>>& children();
    const std::vector<std::unique_ptr<LogFileSystemItem>>& childrens() { return children(); }
    // -1 for a node that is not a folder (or a missing one), else the number of log files.
    long numberOfChildren();
    // Absent past the end.
    LogFileSystemItem* childAtIndex(std::size_t index);

    const std::string& relativePath() const { return relativePath_; }
    std::string fullPath() const;

private:
    std::string relativePath_;
    LogFileSystemItem* parent_;
    bool listed_ = false;
    bool isLeaf_ = false;
    std::vector<std::unique_ptr<LogFileSystemItem>> children_;
};
