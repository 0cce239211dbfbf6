#pragma once

#include <filesystem>
#include <string>

#include <sys/mount.h>

// A small tmpfs mounted for one test in a folder the test made (root only; mounted() says whether it
// worked). It only ever unmounts the mount it made itself.
class TmpfsMount {
public:
    TmpfsMount(const std::filesystem::path& where, const std::string& options,
               const std::string& source = "tmpfs")
        : where_(where) {
        std::filesystem::create_directories(where);
        mounted_ = ::mount(source.c_str(), where.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~TmpfsMount() { detach(); }
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

    bool mounted() const { return mounted_; }
    const std::filesystem::path& where() const { return where_; }
    // Moves the mount to another existing folder, as `mount --move` does.
    bool moveTo(const std::filesystem::path& folder) {
        if (!mounted_ || ::mount(where_.c_str(), folder.c_str(), nullptr, MS_MOVE, nullptr) != 0)
            return false;
        where_ = folder;
        return true;
    }
    void detach() {
        if (mounted_)
            ::umount2(where_.c_str(), MNT_DETACH);
        mounted_ = false;
    }

private:
    std::filesystem::path where_;
    bool mounted_ = false;
};
