#pragma once

#include <filesystem>
#include <string>

// An ext4 image of its own, attached to a free loop device and mounted at a folder, for tests run as
// root that need a real disk file system (one that can be shut down). Everything is undone at the end,
// and only after checking that the loop device is still backed by this image.
class LoopMount {
public:
    LoopMount(const std::filesystem::path& image, const std::filesystem::path& where, int mebibytes);
    ~LoopMount();
    LoopMount(const LoopMount&) = delete;
    LoopMount& operator=(const LoopMount&) = delete;

    bool mounted() const { return mounted_; }
    // Unmounts the file system; the loop device stays until the end.
    bool unmount();
    // Shuts the file system down as a dying disk would: nothing more reaches it, the journal neither.
    bool shutDown();

private:
    bool ownsDevice() const;

    std::filesystem::path image_;
    std::filesystem::path where_;
    std::string device_; // /dev/loopN
    bool mounted_ = false;
};
