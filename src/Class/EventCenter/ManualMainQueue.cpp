/*
 * Keeps posted calls in one list, each with a due time and a running number, and runs them on
 * whichever thread drains it. Posting stores the call under the lock and wakes a sleeping
 * runUntil(). Draining moves the due calls out under the lock but runs them without it, so a call
 * may post more work.
 */
#include "ManualMainQueue.h"

#include <algorithm>

void ManualMainQueue::post(Task task) { postDelayed(std::chrono::milliseconds(0), std::move(task)); }

void ManualMainQueue::postDelayed(std::chrono::milliseconds delay, Task task) {
    {
        std::lock_guard lock(mutex_);
        // The clock is read under the lock, so calls with equal delays get due times in the order
        // of their numbers.
        tasks_.push_back({std::chrono::steady_clock::now() + delay, nextOrder_++, std::move(task)});
    }
    changed_.notify_all();
}

std::vector<ManualMainQueue::Scheduled> ManualMainQueue::takeDue() {
    std::lock_guard lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    std::vector<Scheduled> due;
    auto split = std::stable_partition(tasks_.begin(), tasks_.end(), [&](const Scheduled& s) { return s.due > now; });
    std::move(split, tasks_.end(), std::back_inserter(due));
    tasks_.erase(split, tasks_.end());
    // Equal due times fall back to the number: dues 5, 3, 5 with numbers 0, 1, 2 run as 1, 0, 2.
    std::sort(due.begin(), due.end(), [](const Scheduled& a, const Scheduled& b) {
        return a.due != b.due ? a.due < b.due : a.order < b.order;
    });
    return due;
}

int ManualMainQueue::runPending() {
    int ran = 0;
    for (auto due = takeDue(); !due.empty(); due = takeDue()) {
        for (auto& scheduled : due)
            scheduled.task();
        ran += static_cast<int>(due.size());
    }
    return ran;
}

bool ManualMainQueue::runUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        runPending();
        if (predicate())
            return true;
        std::unique_lock lock(mutex_);
        auto wakeAt = deadline;
        // A call without delay posted since the drain is already due here, so the wait ends at
        // once although its notification came too early.
        for (const auto& s : tasks_)
            wakeAt = std::min(wakeAt, s.due);
        // Wake at least every 10 ms: the predicate may depend on a worker that does not post.
        wakeAt = std::min(wakeAt, std::chrono::steady_clock::now() + std::chrono::milliseconds(10));
        if (std::chrono::steady_clock::now() >= deadline)
            return predicate();
        changed_.wait_until(lock, wakeAt);
    }
}

bool ManualMainQueue::empty() const {
    std::lock_guard lock(mutex_);
    return tasks_.empty();
}
