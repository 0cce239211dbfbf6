/*
 * Detaches the process from the machine's mounts once, checking for root and for a single thread
 * before it changes anything. Each failed step returns its reason as text.
 */
#include "PrivateMounts.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

std::optional<std::string> enterPrivateMountNamespace() {
    static bool entered = false;
    if (entered)
        return std::nullopt;
    if (geteuid() != 0)
        return "a mount namespace of its own needs root";
    std::error_code error;
    // The kernel lists one folder per thread here, and unshare moves only the calling thread.
    const auto threads = std::distance(std::filesystem::directory_iterator("/proc/self/task", error),
                                       std::filesystem::directory_iterator());
    if (error || threads != 1)
        return "the process runs other threads already, which would keep the machine's mount table";
    if (unshare(CLONE_NEWNS) != 0)
        return std::string("no mount namespace of its own: ") + std::strerror(errno);
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("the mounts could not be made private: ") + std::strerror(errno);
    // Set only after both steps succeed, so a failed attempt is not remembered as done.
    entered = true;
    return std::nullopt;
}
