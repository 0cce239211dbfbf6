#include "TaskLane.h"

#include <system_error>
#include <utility>

TaskLane::TaskLane() {
    try {
        thread_ = std::thread([this] { serve(); });
        threaded_ = true;
    } catch (const std::system_error&) {
        // No thread to be had: every task runs on the caller's thread as it is submitted.
    }
}

TaskLane::~TaskLane() {
    if (!threaded_)
        return;
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    work_.notify_one();
    thread_.join();
}

TaskLane::Ticket TaskLane::submit(std::function<void()> task, bool wake) {
    if (!threaded_) {
        task();
        std::lock_guard lock(mutex_);
        finished_ = ++submitted_;
        return submitted_;
    }
    Ticket ticket;
    {
        std::unique_lock lock(mutex_);
        if (tasks_.size() >= kDepth) {
            work_.notify_one();
            settled_.wait(lock, [&] { return tasks_.size() < kDepth; });
        }
        tasks_.push_back(std::move(task));
        ticket = ++submitted_;
        wake = wake || asleep_;
    }
    if (wake)
        work_.notify_one();
    return ticket;
}

void TaskLane::waitFor(Ticket ticket) {
    std::unique_lock lock(mutex_);
    if (finished_ >= ticket)
        return;
    work_.notify_one();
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

void TaskLane::serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
        // Looking for work costs little while the run goes on; a lane idle for longer sleeps until woken.
        for (int idle = 0; !closing_ && tasks_.empty(); ++idle) {
            if (idle < kIdlePolls) {
                work_.wait_for(lock, kPollPeriod);
            } else {
                asleep_ = true;
                work_.wait(lock, [&] { return closing_ || !tasks_.empty(); });
                asleep_ = false;
            }
        }
        if (tasks_.empty())
            return;
        std::function<void()> task = std::move(tasks_.front());
        tasks_.pop_front();
        lock.unlock();
        task();
        task = nullptr; // what the task held goes before the ticket is told
        lock.lock();
        ++finished_;
        settled_.notify_all();
    }
}
