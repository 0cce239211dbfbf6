#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/types.h>

// Starts the write-out of data already written to destination files, on one thread per destination, so
// that every disk begins writing while the copy goes on and the copy never waits for one disk's queue.
// Without it the kernel keeps small files' pages dirty until its own time or the final sync, and the
// disks then work only at the end. Nothing is written here: the kernel is only asked to start writing
// pages the copy has written (sync_file_range), and nothing waits for that to finish.
class WriteBehind {
public:
    explicit WriteBehind(std::size_t destinations);
    // Lets every lane finish the requests it holds; each only starts a write-out, so this is short.
    ~WriteBehind();
    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;

    // Asks for the write-out of length bytes of fd from offset (0: to the end of the file). The caller
    // may close fd at once: the lane works on a duplicate of its own.
    void start(std::size_t destination, int fd, off_t offset, off_t length);

private:
    struct Request {
        int fd = -1;
        off_t offset = 0;
        off_t length = 0;
    };
    // A lane holds few requests: a disk that lags keeps the copy waiting here instead of letting the
    // requests, and the duplicated handles, pile up.
    static constexpr std::size_t kLaneDepth = 64;
    static constexpr std::size_t kWakeBatch = 8;
    static constexpr off_t kWakeAtOnce = 1048576;
    struct Lane {
        std::mutex mutex;
        std::condition_variable changed;
        std::deque<Request> requests;
        bool closing = false;
        std::thread thread;
    };

    static void serve(Lane& lane);

    std::vector<std::unique_ptr<Lane>> lanes_;
};
