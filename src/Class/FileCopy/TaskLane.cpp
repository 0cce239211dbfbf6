#include "TaskLane.h"

#include <system_error>

TaskLane::TaskLane() {
    try {
        thread_ = std::jthread([this](std::stop_token stop) { serve(stop); });
        threaded_ = true;
    } catch (const std::system_error&) {
        // No thread to be had: every task runs on the caller's thread as it is submitted.
    }
}

TaskLane::~TaskLane() {
    // The stop wakes the lane if it waits; it runs what is queued before it ends.
    thread_.request_stop();
}

TaskLane::Ticket TaskLane::submit(Task task) {
    if (!threaded_) {
        task();
        std::lock_guard lock(mutex_);
        finished_ = ++submitted_;
        return submitted_;
    }
    Ticket ticket;
    bool wake;
    {
        std::unique_lock lock(mutex_);
        // A full lane is busy: it tells settled_ as each task is done.
        settled_.wait(lock, [&] { return tasks_.size() < kDepth; });
        tasks_.push_back(std::move(task));
        ticket = ++submitted_;
        wake = waiting_;
        waiting_ = false;
    }
    if (wake)
        work_.notify_one();
    return ticket;
}

void TaskLane::waitFor(Ticket ticket) {
    std::unique_lock lock(mutex_);
    settled_.wait(lock, [&] { return finished_ >= ticket; });
}

bool TaskLane::done(Ticket ticket) {
    std::lock_guard lock(mutex_);
    return finished_ >= ticket;
}

void TaskLane::drain() {
    Ticket last;
    {
        std::lock_guard lock(mutex_);
        last = submitted_;
    }
    waitFor(last);
}

void TaskLane::serve(const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    for (;;) {
        while (tasks_.empty() && !stop.stop_requested()) {
            waiting_ = true;
            work_.wait(lock, stop, [&] { return !tasks_.empty(); });
            waiting_ = false;
        }
        if (tasks_.empty())
            return;
        Task task = std::move(tasks_.front());
        tasks_.pop_front();
        lock.unlock();
        task();
        task = {}; // what the task held goes before the ticket is told
        lock.lock();
        ++finished_;
        settled_.notify_all();
    }
}
