#pragma once

#include "EntryExclusions.h"
#include "ItemAttributes.h"

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct MachineSettings;

// A node of the tree of the source volume: one file or folder, listed lazily, with its tick state
// (1 ticked, 0 unticked, -1 mixed) and whether it is open in the outline. The tree has one root per
// process, built from the root path on first request. Names are the bytes the file system stores.
// Nodes are created, listed and changed on the main thread only.
class FileSystemItem {
public:
    using Children = std::vector<std::unique_ptr<FileSystemItem>>;
    using ChangeObserver = std::function<void(FileSystemItem&)>;

    // A handle with no path, unticked: it sets the root path and carries the machine's exclusion rules.
    explicit FileSystemItem(const MachineSettings& settings);
    // A node for the entry relativePath of parent (the root when parent is null), ticked.
    FileSystemItem(std::string relativePath, FileSystemItem* parent);
    FileSystemItem(const FileSystemItem&) = delete;
    FileSystemItem& operator=(const FileSystemItem&) = delete;

    // The root node, built when none exists. Whoever holds it keeps the tree alive after the root path
    // changes (the outline holds the tree it shows until it reloads).
    static std::shared_ptr<FileSystemItem> rootItem();
    static std::string repoRoot();
    // Stores the root path and this handle's exclusion rules and discards the current root node.
    void setrepoRootPath(const std::string& path) const;

    // Lists the folder on first call. Empty for a file, a missing path, or a folder that cannot be listed.
    const Children& children();
    // -1 when this is not a folder (a file or a missing path), else the number of children.
    long numberOfChildren();
    FileSystemItem* childAtIndex(long index);
    // The position of this node among its parent's children; 0 for the root.
    long indexInParent() const { return indexInParent_; }
    FileSystemItem* parent() const { return parent_; }

    const std::string& relativePath() const { return relativePath_; }
    std::string fullPath() const;

    int isChecked() const { return selected_; }
    // 1 and 0 pass down to every child already listed; -1 stays on this node. changed is called for each
    // node whose state actually changed.
    void setChecked(int state, const ChangeObserver& changed = {});
    bool isExpand() const { return expanded_; }
    void setExpanded(bool expanded) { expanded_ = expanded; }

    // The rules the outline applies on the user's actions. A click on the tick box of a closed node gives
    // 1 from 0 and 0 otherwise; on an open node it cycles 1 -> -1 -> 0 -> 1. Opening a node marks it -1
    // (nothing passes down); closing a node that has children unticks it and everything listed below it.
    void clickCheckBox(const ChangeObserver& changed = {});
    void didExpand(const ChangeObserver& changed = {});
    void didCollapse(const ChangeObserver& changed = {});

    // The attributes of fullPath; absent when they cannot be read.
    std::optional<ItemAttributes> attributes() const;

    const std::any& icon() const { return icon_; }
    void setIcon(std::any icon) { icon_ = std::move(icon); }

    // The chosen paths below this node in outline order: a node that is not expanded and ticked (1) stands
    // for itself and everything in it; an expanded node is judged by its children.
    std::vector<std::string> chosenPaths();

private:
    void listChildren();

    std::string relativePath_;
    FileSystemItem* parent_ = nullptr;
    long indexInParent_ = 0;
    std::optional<Children> children_;
    bool isLeaf_ = false;
    int selected_ = 1;
    bool expanded_ = false;
    std::any icon_;
    std::shared_ptr<const EntryExclusions> exclusions_;
};
