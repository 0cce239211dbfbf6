#pragma once

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

// Puts the calling thread (a test's main thread, whose view /proc/self/mountinfo shows) into a mount
// namespace of its own whose mounts reach no other namespace, for tests that mount as root; the thread
// goes back to its old namespace at the end, and what was mounted in this one goes with it. Child
// processes started meanwhile share it.
class PrivateMountNamespace {
public:
    PrivateMountNamespace() : original_(::open("/proc/thread-self/ns/mnt", O_RDONLY | O_CLOEXEC)) {
        if (original_ < 0) {
            unusable_ = std::string("no mount namespace to come back to: ") + std::strerror(errno);
        } else if (::unshare(CLONE_NEWNS) != 0) {
            unusable_ = std::string("no mount namespace of its own: ") + std::strerror(errno);
        } else {
            entered_ = true;
            if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                unusable_ = std::string("the mounts cannot be made private: ") + std::strerror(errno);
        }
    }
    ~PrivateMountNamespace() {
        if (entered_)
            ::setns(original_, CLONE_NEWNS);
        if (original_ >= 0)
            ::close(original_);
    }
    PrivateMountNamespace(const PrivateMountNamespace&) = delete;
    PrivateMountNamespace& operator=(const PrivateMountNamespace&) = delete;

    // Absent when the namespace is ready, else why not (for GTEST_SKIP).
    const std::optional<std::string>& unusable() const { return unusable_; }

private:
    int original_;
    bool entered_ = false;
    std::optional<std::string> unusable_;
};
