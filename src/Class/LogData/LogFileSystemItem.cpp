/*
 * Serves a tree of log files whose nodes list their folder on first request and keep the result.
 * Each node owns its children and points back to its parent, from which full paths are built.
 * Replacing the root path destroys the root and everything below it. Nothing here takes a lock, so
 * use belongs on one thread.
 */
#include "LogFileSystemItem.h"

#include "LogData/LogFileFolder.h"

#include <filesystem>

namespace {
std::string& rootPath() {
    static std::string path;
    return path;
}

std::unique_ptr<LogFileSystemItem>& rootNode() {
    static std::unique_ptr<LogFileSystemItem> node;
    return node;
}
} // namespace

LogFileSystemItem::LogFileSystemItem(std::string path, LogFileSystemItem* parent)
    : relativePath_(std::move(path)), parent_(parent) {}

LogFileSystemItem& LogFileSystemItem::rootItem() {
    auto& node = rootNode();
    if (!node)
        node = std::make_unique<LogFileSystemItem>(rootPath(), nullptr);
    return *node;
}

const std::string& LogFileSystemItem::repoRoot() {
    return rootPath();
}

void LogFileSystemItem::setrepoRootPath(std::string path) {
    rootPath() = std::move(path);
    rootNode().reset();
}

const std::vector<std::unique_ptr<LogFileSystemItem>>& LogFileSystemItem::children() {
    if (listed_)
        return children_;
    // Set before looking, so an empty or missing folder is remembered too and not looked up again.
    listed_ = true;
    const auto path = fullPath();
    std::error_code error;
    if (!std::filesystem::is_directory(path, error)) {
        isLeaf_ = true;
        return children_;
    }
    for (auto& name : LogFileFolder::logFileNames(path, true))
        children_.push_back(std::make_unique<LogFileSystemItem>(std::move(name), this));
    return children_;
}

long LogFileSystemItem::numberOfChildren() {
    // Must run before isLeaf_ is read, since listing sets it; an empty folder gives 0, a file -1.
    const auto& list = children();
    return isLeaf_ ? -1 : static_cast<long>(list.size());
}

LogFileSystemItem* LogFileSystemItem::childAtIndex(std::size_t index) {
    const auto& list = children();
    return index < list.size() ? list[index].get() : nullptr;
}

std::string LogFileSystemItem::fullPath() const {
    if (!parent_)
        return relativePath_;
    // Climbs to the root: "/docs" and "a-Log.txt" give "/docs/a-Log.txt".
    return (std::filesystem::path(parent_->fullPath()) / relativePath_).string();
}
