/*
 * Builds an ext4 file system in an image file, attaches it to a loop device and mounts it. A step
 * that fails ends the constructor early with mounted_ still false, so a test must ask mounted()
 * first. The destructor undoes only what was reached, and detaches the device only if sysfs still
 * names this image.
 */
#include "LoopMount.h"

#include "ChildProcess.h"

#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <linux/types.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {
// From the ext4 driver's interface.
constexpr unsigned long kExt4ShutDown = _IOR('X', 125, __u32);
constexpr __u32 kShutDownWithoutLogFlush = 2;

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}
} // namespace

LoopMount::LoopMount(const std::filesystem::path& image, const std::filesystem::path& where, int mebibytes)
    : image_(std::filesystem::absolute(image)), where_(where) {
    { std::ofstream file(image_, std::ios::binary | std::ios::trunc); }
    // The cast comes before the shift, as 2048 << 20 would already overflow an int.
    std::filesystem::resize_file(image_, static_cast<std::uintmax_t>(mebibytes) << 20);
    // -F lets mkfs work on a regular file, which is not a block device.
    if (runChildProcess("/sbin/mkfs.ext4", {"-q", "-F", image_.string()}).exitStatus != 0)
        return;
    const auto attached = runChildProcess("/sbin/losetup", {"-f", "--show", image_.string()});
    if (attached.exitStatus != 0)
        return;
    device_ = trimmed(attached.output);
    if (!ownsDevice())
        return;
    std::filesystem::create_directories(where_);
    mounted_ = ::mount(device_.c_str(), where_.c_str(), "ext4", 0, nullptr) == 0;
}

LoopMount::~LoopMount() {
    if (mounted_)
        ::umount2(where_.c_str(), MNT_DETACH);
    if (ownsDevice())
        runChildProcess("/sbin/losetup", {"-d", device_});
}

bool LoopMount::unmount() {
    // Not a lazy unmount, so open files make it fail; mounted_ then stays true and the destructor
    // detaches the mount.
    if (!mounted_ || ::umount2(where_.c_str(), 0) != 0)
        return false;
    mounted_ = false;
    return true;
}

bool LoopMount::ownsDevice() const {
    if (!device_.starts_with("/dev/loop"))
        return false;
    // Dropping the five characters of "/dev/" turns "/dev/loop7" into "loop7".
    std::ifstream backing("/sys/block/" + device_.substr(5) + "/loop/backing_file");
    std::stringstream text;
    text << backing.rdbuf();
    return trimmed(text.str()) == image_.string();
}

// Call it only while mounted: the request goes to whichever file system holds the folder. The
// mount itself remains and still has to be undone.
bool LoopMount::shutDown() {
    const int fd = ::open(where_.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return false;
    __u32 flags = kShutDownWithoutLogFlush;
    const bool done = ::ioctl(fd, kExt4ShutDown, &flags) == 0;
    ::close(fd);
    return done;
}
