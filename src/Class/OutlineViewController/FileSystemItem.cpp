/*
 * Builds the tree of the source volume and keeps the ticks that decide which paths are chosen.
 * setrepoRootPath stores the path and the exclusion rules in one static state, and the next
 * rootItem call builds a root from them. Each folder is listed once, on demand, and its nodes
 * point back to their parent, from which fullPath is joined. Ticks pass down to listed nodes, and
 * chosenPaths turns ticks and open states into a list of paths.
 */
#include "FileSystemItem.h"

#include "System/MachineSettings.h"

#include <utility>

namespace {
struct TreeState {
    std::string rootPath;
    std::shared_ptr<FileSystemItem> rootItem;
    std::shared_ptr<const EntryExclusions> exclusions;
};

TreeState& tree() {
    static TreeState state;
    return state;
}

const FileSystemItem::Children& leafNode() {
    static const FileSystemItem::Children empty;
    return empty;
}
} // namespace

FileSystemItem::FileSystemItem(const MachineSettings& settings)
    : selected_(0), exclusions_(std::make_shared<EntryExclusions>(settings)) {}

FileSystemItem::FileSystemItem(std::string relativePath, FileSystemItem* parent)
    : relativePath_(std::move(relativePath)), parent_(parent) {
    if (parent)
        exclusions_ = parent->exclusions_;
}

std::shared_ptr<FileSystemItem> FileSystemItem::rootItem() {
    TreeState& state = tree();
    if (!state.rootItem) {
        state.rootItem = std::make_shared<FileSystemItem>(state.rootPath, nullptr);
        // The root has no parent to inherit rules from; with a null exclusions_, listChildren
        // would leave nothing out.
        state.rootItem->exclusions_ = state.exclusions;
    }
    return state.rootItem;
}

std::string FileSystemItem::repoRoot() {
    return tree().rootPath;
}

void FileSystemItem::setrepoRootPath(const std::string& path) const {
    TreeState& state = tree();
    state.rootPath = path;
    state.exclusions = exclusions_;
    state.rootItem.reset();
}

const FileSystemItem::Children& FileSystemItem::children() {
    if (!children_ && !isLeaf_)
        listChildren();
    return isLeaf_ ? leafNode() : *children_;
}

void FileSystemItem::listChildren() {
    const std::string path = fullPath();
    if (!isExistingFolder(path)) {
        isLeaf_ = true;
        return;
    }
    // Set before reading, so a folder that cannot be opened keeps an empty list: numberOfChildren
    // gives 0, not -1, and the folder is not listed again.
    children_.emplace();
    FolderReader folder(path);
    while (auto name = folder.nextName()) {
        const std::string testPath = joinPath(path, *name);
        const auto attributes = folder.attributesOf(*name, testPath);
        if (exclusions_ && exclusions_->excludes(testPath, *name, attributes, true))
            continue;
        auto child = std::make_unique<FileSystemItem>(std::move(*name), this);
        // The size before the push is the child's position, and it stays right because the list is
        // not changed after this loop.
        child->indexInParent_ = static_cast<long>(children_->size());
        children_->push_back(std::move(child));
    }
}

long FileSystemItem::numberOfChildren() {
    const Children& list = children();
    return isLeaf_ ? -1 : static_cast<long>(list.size());
}

FileSystemItem* FileSystemItem::childAtIndex(long index) {
    const Children& list = children();
    if (index < 0 || index >= static_cast<long>(list.size()))
        return nullptr;
    return list[static_cast<std::size_t>(index)].get();
}

std::string FileSystemItem::fullPath() const {
    if (!parent_)
        return relativePath_;
    // Climbs to the root and joins on the way back: root "/", then "a", then "b" gives "/a/b", as
    // joinPath adds no second slash.
    return joinPath(parent_->fullPath(), relativePath_);
}

void FileSystemItem::setChecked(int state, const ChangeObserver& changed) {
    // Iterative so that a deep tree cannot exhaust the stack.
    std::vector<FileSystemItem*> pending{this};
    while (!pending.empty()) {
        FileSystemItem* node = pending.back();
        pending.pop_back();
        const bool differs = node->selected_ != state;
        // Stored before the observer runs, so it sees the new state. The walk goes on below a node
        // that did not change, since its children may still differ.
        node->selected_ = state;
        if (differs && changed)
            changed(*node);
        if (state == -1 || !node->children_)
            continue;
        // Pushed in reverse because the back is taken first, which visits the nodes in outline
        // order.
        for (auto it = node->children_->rbegin(); it != node->children_->rend(); ++it)
            pending.push_back(it->get());
    }
}

void FileSystemItem::clickCheckBox(const ChangeObserver& changed) {
    int next = 0;
    // The step from 1 to -1 changes this node alone; its listed children are unticked by the next
    // click, which passes 0 down.
    if (expanded_)
        next = selected_ == 1 ? -1 : selected_ == -1 ? 0 : 1;
    else
        next = selected_ == 0 ? 1 : 0;
    setChecked(next, changed);
}

void FileSystemItem::didExpand(const ChangeObserver& changed) {
    setExpanded(true);
    setChecked(-1, changed);
}

void FileSystemItem::didCollapse(const ChangeObserver& changed) {
    // Closed first, so an observer called by setChecked already sees the node as closed.
    setExpanded(false);
    // A file (-1) or an empty folder (0) keeps the state it has. The call to numberOfChildren may
    // list the folder here.
    setChecked(numberOfChildren() > 0 ? 0 : selected_, changed);
}

std::optional<ItemAttributes> FileSystemItem::attributes() const {
    return attributesOfItem(fullPath());
}

std::vector<std::string> FileSystemItem::chosenPaths() {
    std::vector<std::string> chosen;
    std::vector<FileSystemItem*> pending{this};
    while (!pending.empty()) {
        FileSystemItem* node = pending.back();
        pending.pop_back();
        // A closed node ends the descent: at 1 it gives its own path and none from below, at 0 or
        // -1 nothing.
        if (!node->isExpand()) {
            if (node->isChecked() == 1)
                chosen.push_back(node->fullPath());
            continue;
        }
        const Children& list = node->children();
        for (auto it = list.rbegin(); it != list.rend(); ++it)
            pending.push_back(it->get());
    }
    return chosen;
}
