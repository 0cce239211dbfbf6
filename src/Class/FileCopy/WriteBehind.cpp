#include "WriteBehind.h"

#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace {
void startWriteOut(int fd, off_t offset, off_t length) {
    ::sync_file_range(fd, offset, length, SYNC_FILE_RANGE_WRITE);
}
} // namespace

WriteBehind::WriteBehind(std::size_t destinations) {
    for (std::size_t i = 0; i < destinations; ++i) {
        auto lane = std::make_unique<Lane>();
        try {
            lane->thread = std::thread(serve, std::ref(*lane));
        } catch (const std::system_error&) {
            return; // no thread to be had: the destinations without a lane start their write-out inline
        }
        lanes_.push_back(std::move(lane));
    }
}

WriteBehind::~WriteBehind() {
    for (auto& lane : lanes_) {
        {
            std::lock_guard lock(lane->mutex);
            lane->closing = true;
        }
        lane->changed.notify_all();
        lane->thread.join();
    }
}

void WriteBehind::start(std::size_t destination, int fd, off_t offset, off_t length) {
    const int duplicate = destination < lanes_.size() ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
    if (duplicate < 0) {
        // Out of handles (or no lane): start the write-out here, which costs only the wait.
        startWriteOut(fd, offset, length);
        return;
    }
    Lane& lane = *lanes_[destination];
    bool wake = false;
    {
        std::unique_lock lock(lane.mutex);
        lane.changed.wait(lock, [&] { return lane.requests.size() < kLaneDepth; });
        lane.requests.push_back({duplicate, offset, length});
        // Waking a lane costs more than a small file's write: small requests are handed over a few at a
        // time, a whole chunk at once.
        wake = lane.requests.size() >= kWakeBatch || length >= kWakeAtOnce;
    }
    if (wake)
        lane.changed.notify_all();
}

void WriteBehind::serve(Lane& lane) {
    std::unique_lock lock(lane.mutex);
    for (;;) {
        lane.changed.wait(lock, [&] { return lane.closing || !lane.requests.empty(); });
        if (lane.requests.empty())
            return;
        const Request request = lane.requests.front();
        lane.requests.pop_front();
        lock.unlock();
        lane.changed.notify_all();
        startWriteOut(request.fd, request.offset, request.length);
        ::close(request.fd);
        lock.lock();
    }
}
