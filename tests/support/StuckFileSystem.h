#pragma once

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

// A FUSE file system of the test's own, served from a thread of the test through /dev/fuse: one file,
// "stuck" (4096 bytes), where either every stat or every read of the file never returns, as on a dead
// network share, until the caller's process is killed; the rest works. Root only, in a mount namespace of the
// test's own; unusable() says why not otherwise.
class StuckFileSystem {
public:
    enum class Hold { stats, reads };

    StuckFileSystem(const std::filesystem::path& where, Hold hold);
    ~StuckFileSystem();
    StuckFileSystem(const StuckFileSystem&) = delete;
    StuckFileSystem& operator=(const StuckFileSystem&) = delete;

    const std::optional<std::string>& unusable() const { return unusable_; }
    // A request of the kind held has come and is being held.
    bool holding() const { return holding_.load(); }

private:
    void serve();
    void answer(const void* request);

    std::filesystem::path where_;
    const Hold hold_;
    int fd_ = -1;
    bool mounted_ = false;
    std::optional<std::string> unusable_;
    std::atomic<bool> holding_{false};
    std::atomic<bool> ending_{false};
    std::thread server_;
};
