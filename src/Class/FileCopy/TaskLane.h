#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// A thread of its own that runs the tasks handed to it one after another, in the order they came. The
// copy gives each destination one, for the work on a destination's files that is not the writing of
// their data: making the next unnamed files, naming each whole copy and starting its write-out. The
// disks then work side by side while the copy goes on. Each task has a ticket, so that the copy can wait
// for one task and the ones before it.
class TaskLane {
public:
    using Ticket = std::uint64_t;

    TaskLane();
    // Runs every task still queued, then ends the thread.
    ~TaskLane();
    TaskLane(const TaskLane&) = delete;
    TaskLane& operator=(const TaskLane&) = delete;

    // Queues task and returns its ticket. The lane is woken only when wake is set, because waking a
    // thread costs the caller more than the work of a small file; otherwise the lane comes to the task
    // when it looks for work again, within kPollPeriod (a lane that found none for kIdlePolls periods
    // sleeps and is woken); waitFor wakes it in any case. A lane that holds
    // kDepth tasks keeps the caller waiting here, so that a destination that lags cannot pile up work
    // and open handles. Without a thread of its own the task runs here and now.
    Ticket submit(std::function<void()> task, bool wake);
    // Returns once the task with this ticket, and so every task before it, has run.
    void waitFor(Ticket ticket);
    // True when the task with this ticket has run; never waits.
    bool done(Ticket ticket);
    // Returns once every task submitted so far has run.
    void drain();

    static constexpr std::size_t kDepth = 64;
    static constexpr std::chrono::microseconds kPollPeriod{500};
    static constexpr int kIdlePolls = 40;

private:
    void serve();

    std::mutex mutex_;
    std::condition_variable work_;    // the lane waits here for tasks
    std::condition_variable settled_; // callers wait here for tickets and room
    std::deque<std::function<void()>> tasks_;
    Ticket submitted_ = 0;
    Ticket finished_ = 0;
    bool closing_ = false;
    bool asleep_ = false; // idle for long: waits to be woken rather than looking for work
    bool threaded_ = false;
    std::thread thread_;
};
