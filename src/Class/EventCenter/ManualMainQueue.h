#pragma once

#include "MainQueue.h"

#include <condition_variable>
#include <mutex>
#include <vector>

// A main queue drained by its owner: core tests and the command-line tools.
class ManualMainQueue : public MainQueue {
public:
    void post(Task task) override;
    void postDelayed(std::chrono::milliseconds delay, Task task) override;

    // Runs every call that is due now, including calls posted while draining; returns how many ran.
    int runPending();
    // Runs due calls as they arrive until predicate holds or the deadline passes; returns predicate().
    bool runUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout);
    bool empty() const;

private:
    struct Scheduled {
        std::chrono::steady_clock::time_point due;
        unsigned long long order;
        Task task;
    };
    std::vector<Scheduled> takeDue();

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Scheduled> tasks_;
    unsigned long long nextOrder_ = 0;
};
