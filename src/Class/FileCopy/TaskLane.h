#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <type_traits>
#include <utility>

// A thread of its own that runs the tasks handed to it one after another, in the order they came. The
// copy gives each destination one, for the work on a destination's files that is not the writing of
// their data: making the next unnamed files, naming each whole copy and starting its write-out. The
// disks then work side by side while the copy goes on. Each task has a ticket, so that the copy can wait
// for one task and the ones before it.
class TaskLane {
public:
    using Ticket = std::uint64_t;

    // A task owns what it works on (handles, shared folders, the slot its result goes to), so that
    // nothing it uses depends on the order in which the caller lets go of things. Move-only.
    class Task {
    public:
        Task() = default;
        template <typename Work, typename = std::enable_if_t<!std::is_same_v<std::decay_t<Work>, Task>>>
        Task(Work work) : work_(std::make_unique<Holder<Work>>(std::move(work))) {}
        void operator()() { work_->run(); }

    private:
        struct Runnable {
            virtual ~Runnable() = default;
            virtual void run() = 0;
        };
        template <typename Work> struct Holder final : Runnable {
            explicit Holder(Work w) : work(std::move(w)) {}
            void run() override { work(); }
            Work work;
        };
        std::unique_ptr<Runnable> work_;
    };

    TaskLane();
    // Runs every task still queued, then ends the thread.
    ~TaskLane();
    TaskLane(const TaskLane&) = delete;
    TaskLane& operator=(const TaskLane&) = delete;

    // Queues task and returns its ticket. Only a lane that waits for work is woken (a busy one comes to
    // the task when it is done with the ones before, at no cost to the caller). A lane that holds kDepth
    // tasks keeps the caller waiting here, so that a destination that lags cannot pile up work and open
    // handles. Without a thread of its own the task runs here and now.
    Ticket submit(Task task);
    // Returns once the task with this ticket, and so every task before it, has run.
    void waitFor(Ticket ticket);
    // True when the task with this ticket has run; never waits.
    bool done(Ticket ticket);
    // Returns once every task submitted so far has run.
    void drain();

    static constexpr std::size_t kDepth = 64;

private:
    void serve(const std::stop_token& stop);

    std::mutex mutex_;
    std::condition_variable_any work_; // the lane waits here for tasks (or its stop)
    std::condition_variable settled_;  // callers wait here for tickets and room
    std::deque<Task> tasks_;
    Ticket submitted_ = 0;
    Ticket finished_ = 0;
    bool waiting_ = false; // the lane waits for work and has not been woken yet
    bool threaded_ = false;
    std::jthread thread_; // last: stopped and joined before the queue it serves goes
};
