/*
 * Makes an image file, attaches it to a free loop device with losetup and answers questions about
 * the device from sysfs, the mount table and blkid. An empty node_ means there is no device to use
 * or clean up; the constructor clears it when attaching fails, and the destructor then does
 * nothing. The destructor asks ours() again, because the device may since have been detached and
 * given to another image.
 */
#include "LoopDisk.h"

#include "ChildProcess.h"
#include "TempDir.h"

#include "DiskUtil/DiskSafety.h"

#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

std::vector<MountEntry> mounts() {
    std::ifstream in("/proc/self/mountinfo");
    std::stringstream text;
    text << in.rdbuf();
    return DiskSafety::parseMountInfo(text.str());
}
} // namespace

// Made absolute because ours() compares it as text with the path the kernel reports.
LoopDisk::LoopDisk(const fs::path& image, std::size_t megabytes) : image_(fs::absolute(image)) {
    if (geteuid() != 0) {
        unusable_ = "loop devices need root";
        return;
    }
    { std::ofstream create(image_); }
    // 64 megabytes become 67108864 bytes; the file must already exist for resize_file.
    fs::resize_file(image_, megabytes << 20);
    const auto attached =
        runChildProcess("/usr/sbin/losetup", {"--partscan", "--find", "--show", image_.string()});
    node_ = trimmed(attached.output);
    if (attached.exitStatus != 0 || node_.rfind("/dev/loop", 0) != 0) {
        unusable_ = "no loop device could be attached: " + attached.errorOutput;
        node_.clear();
        return;
    }
    if (!ours()) {
        unusable_ = node_ + " is not backed by " + image_.string();
        node_.clear();
    }
}

LoopDisk::~LoopDisk() {
    if (node_.empty() || !ours())
        return;
    // Undo the mounts of our device only, the deepest first.
    auto all = mounts();
    // The table lists later mounts further down, so going backwards undoes a nested mount before
    // the one beneath it.
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        // The "p" keeps devices apart: for /dev/loop1 it matches /dev/loop1p2 but not /dev/loop10
        // or /dev/loop10p1.
        if (it->source == node_ || it->source.rfind(node_ + "p", 0) == 0)
            umount2(it->mountPoint.c_str(), MNT_DETACH);
    }
    runChildProcess("/usr/sbin/losetup", {"--detach", node_});
}

bool LoopDisk::ours() const {
    return !node_.empty() && firstLine("/sys/block/" + name() + "/loop/backing_file") == image_.string();
}

std::string LoopDisk::name() const {
    return fs::path(node_).filename().string();
}

std::string LoopDisk::partition(int number) const {
    return node_ + "p" + std::to_string(number);
}

// The kernel's sequence number for the disk, which tells successive uses of the same device name
// apart.
std::string LoopDisk::diskseq() const {
    return firstLine("/sys/block/" + name() + "/diskseq");
}

std::string LoopDisk::probe(const std::string& node, const std::string& field) {
    // A partition keeps its own cache of the disk's blocks, which writes through the whole disk (a new
    // table, a wipe) leave as they were: what blkid reads must come from the disk.
    if (const int fd = ::open(node.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
        ::ioctl(fd, BLKFLSBUF, 0);
        ::close(fd);
    }
    // -p reads the device directly instead of blkid's own cache. A field the node does not have
    // gives an empty string.
    const auto result = runChildProcess("/usr/sbin/blkid", {"-p", "-o", "value", "-s", field, node});
    return trimmed(result.output);
}

// A node mounted in several places gives the first one in the table.
std::string LoopDisk::mountPointOf(const std::string& node) {
    for (const auto& mount : mounts()) {
        if (mount.source == node)
            return mount.mountPoint;
    }
    return {};
}
