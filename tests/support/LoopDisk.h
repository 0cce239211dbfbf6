#pragma once

#include <filesystem>
#include <optional>
#include <string>

// A loop device over an image file the test made, with partition scanning on. Before anything touches
// the device, ours() checks that the kernel still backs it with that image; at the end every mount of it
// is undone and it is detached. Needs root; usable() says why not otherwise.
class LoopDisk {
public:
    LoopDisk(const std::filesystem::path& image, std::size_t megabytes);
    ~LoopDisk();
    LoopDisk(const LoopDisk&) = delete;
    LoopDisk& operator=(const LoopDisk&) = delete;

    // Absent when the disk is ready, else why it is not (for GTEST_SKIP).
    const std::optional<std::string>& unusable() const { return unusable_; }
    bool ours() const;
    const std::string& node() const { return node_; } // "/dev/loop5"
    std::string name() const;                         // "loop5"
    std::string partition(int number) const;          // "/dev/loop5p1"
    std::string diskseq() const;

    // blkid's answer for a field of the node's file system ("LABEL", "TYPE"), read from the device itself.
    static std::string probe(const std::string& node, const std::string& field);
    // Where the node is mounted, or empty.
    static std::string mountPointOf(const std::string& node);

private:
    std::filesystem::path image_;
    std::string node_;
    std::optional<std::string> unusable_;
};
