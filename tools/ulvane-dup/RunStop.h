#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include <signal.h>

// The stop signals of a run (SIGINT, SIGTERM, SIGHUP, and SIGPIPE once the event output has gone), taken
// by a thread of their own from the first moment on. A stop never waits for the main thread: a pre-count,
// a stat or a read that hangs, or a wait for the worker, cannot delay it beyond the grace period, after
// which the process says its last words and exits with the stop's status.
class RunStop {
public:
    // Blocks the signals for the calling thread and every thread started later, and starts watching;
    // made first in main, before any other thread.
    explicit RunStop(std::chrono::milliseconds grace);
    ~RunStop();
    RunStop(const RunStop&) = delete;
    RunStop& operator=(const RunStop&) = delete;

    // What a stop does from now on: onStop runs on a thread of its own (a stop may have to wait for the
    // worker), lastWords before a forced exit.
    void onStop(std::function<void()> stop, std::function<void()> lastWords);
    // True once a stop signal has come.
    bool requested() const { return signal_.load() != 0; }
    // The main thread ends the process itself, once a stop under way has done its part: no forced exit
    // from now on. The signal that stopped the run, 0 when none came.
    int finish();

    // The exit status of a run stopped by the signal: 141 for a closed output (SIGPIPE), else 130 as for
    // Ctrl-C.
    static int exitStatus(int signal) { return signal == SIGPIPE ? 128 + SIGPIPE : 128 + SIGINT; }
    // Stops the run as a closed event output does: the same way as a signal, once.
    static void stopForClosedOutput();

private:
    void watchSignals();

    const std::chrono::milliseconds grace_;
    sigset_t signals_;
    int signalFd_ = -1;
    int wakeFd_ = -1; // an eventfd that ends the watching at destruction
    std::atomic<int> signal_{0};
    std::mutex mutex_;
    std::condition_variable finished_;
    std::function<void()> stop_;
    std::function<void()> lastWords_;
    bool over_ = false;
    std::thread stopper_;
    std::thread watcher_;
};
