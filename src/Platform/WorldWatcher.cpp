/*
 * Turns raw inotify events from two directories into a short list of changes. start() opens one
 * descriptor with two watches on it, the world's own directory and its Volumes/, and the object
 * keeps both watch numbers so that takeChanges() can tell where an event came from. Once the
 * descriptor is readable, takeChanges() empties it and returns the changes in order of arrival,
 * with the two halves of a rename folded into one.
 */
#include "WorldWatcher.h"

#include <cerrno>
#include <cstring>
#include <sys/inotify.h>
#include <unistd.h>

Result<std::unique_ptr<WorldWatcher>> WorldWatcher::start(const std::filesystem::path& world) {
    // Non-blocking, because takeChanges() reads until nothing is left; a blocking descriptor would
    // hang on its last read.
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0)
        return Result<std::unique_ptr<WorldWatcher>>::failure(std::string("Cannot watch the world: ") +
                                                              std::strerror(errno));
    // The snapshot is replaced by a rename, never written in place.
    const int worldWatch = inotify_add_watch(fd, world.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE);
    const int volumesWatch = inotify_add_watch(
        fd, (world / "Volumes").c_str(), IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR);
    if (worldWatch < 0 || volumesWatch < 0) {
        // Taken before close(), which may overwrite errno.
        const std::string reason = std::strerror(errno);
        close(fd);
        return Result<std::unique_ptr<WorldWatcher>>::failure("Cannot watch the world " + world.string() +
                                                              ": " + reason);
    }
    return Result<std::unique_ptr<WorldWatcher>>::success(
        std::unique_ptr<WorldWatcher>(new WorldWatcher(fd, worldWatch, volumesWatch)));
}

WorldWatcher::~WorldWatcher() {
    close(fd_);
}

std::vector<WorldWatcher::Change> WorldWatcher::takeChanges() {
    std::vector<Change> changes;
    alignas(inotify_event) char buffer[16384];
    std::uint32_t pendingRenameCookie = 0;
    while (true) {
        const ssize_t length = read(fd_, buffer, sizeof buffer);
        if (length < 0 && errno == EINTR)
            continue;
        // An empty queue ends here too: read() then fails with EAGAIN.
        if (length <= 0)
            break;
        for (ssize_t offset = 0; offset < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            // Events vary in size, as len counts the name with its padding. Stepping on before the
            // checks below lets their continue skip an event without looping on it.
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            const std::string name = event->len > 0 ? event->name : "";
            if (event->wd == worldWatch_) {
                if (name == "registry.json")
                    changes.push_back(Change::registry);
                continue;
            }
            if (event->wd != volumesWatch_ || !(event->mask & IN_ISDIR))
                continue;
            if (event->mask & IN_MOVED_FROM) {
                // A move inside Volumes/ is a rename; a move out of it (an eject) is an unmount.
                pendingRenameCookie = event->cookie;
                changes.push_back(Change::volumeUnmounted);
            } else if (event->mask & IN_MOVED_TO) {
                // Both halves of a rename carry the same cookie. With cookie 7 on each, the first
                // half pushes volumeUnmounted and the second turns it into volumeRenamed; a folder
                // moved in from elsewhere has no first half and counts as mounted.
                if (pendingRenameCookie != 0 && event->cookie == pendingRenameCookie && !changes.empty() &&
                    changes.back() == Change::volumeUnmounted)
                    changes.back() = Change::volumeRenamed;
                else
                    changes.push_back(Change::volumeMounted);
                pendingRenameCookie = 0;
            } else if (event->mask & IN_CREATE) {
                changes.push_back(Change::volumeMounted);
            } else if (event->mask & IN_DELETE) {
                changes.push_back(Change::volumeUnmounted);
            }
        }
    }
    return changes;
}
