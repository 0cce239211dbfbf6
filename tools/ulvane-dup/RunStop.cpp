#include "RunStop.h"

#include <cstdint>

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

RunStop::RunStop(std::chrono::milliseconds grace) : grace_(grace) {
    sigemptyset(&signals_);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
        sigaddset(&signals_, signal);
    // A blocked SIGPIPE makes a write into a closed pipe fail with EPIPE instead of ending the process.
    pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
    signalFd_ = ::signalfd(-1, &signals_, SFD_CLOEXEC);
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC);
    watcher_ = std::thread([this] { watchSignals(); });
}

RunStop::~RunStop() {
    const std::uint64_t one = 1;
    (void)!::write(wakeFd_, &one, sizeof one);
    watcher_.join();
    if (stopper_.joinable())
        stopper_.join();
    ::close(signalFd_);
    ::close(wakeFd_);
}

void RunStop::onStop(std::function<void()> stop, std::function<void()> lastWords) {
    std::lock_guard lock(mutex_);
    stop_ = std::move(stop);
    lastWords_ = std::move(lastWords);
}

int RunStop::finish() {
    std::unique_lock lock(mutex_);
    std::thread stopper = std::move(stopper_);
    lock.unlock();
    // The stop may still be using what the main thread is about to destroy.
    if (stopper.joinable())
        stopper.join();
    lock.lock();
    over_ = true;
    finished_.notify_all();
    return signal_.load();
}

void RunStop::stopForClosedOutput() {
    static std::atomic<bool> raised{false};
    // Sent to the process, so that the watching thread takes it; the writer's own SIGPIPE stays with it.
    if (!raised.exchange(true))
        ::kill(::getpid(), SIGPIPE);
}

void RunStop::watchSignals() {
    pollfd fds[2] = {{signalFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    signalfd_siginfo info{};
    for (;;) {
        if (::poll(fds, 2, -1) < 0)
            continue;
        if (fds[1].revents)
            return;
        if (fds[0].revents && ::read(signalFd_, &info, sizeof info) == sizeof info)
            break;
    }
    std::unique_lock lock(mutex_);
    if (over_)
        return;
    signal_.store(static_cast<int>(info.ssi_signo));
    if (stop_)
        stopper_ = std::thread(stop_);
    if (finished_.wait_for(lock, grace_, [&] { return over_; }))
        return;
    // The worker or the main thread hangs where no stop reaches it: it is left behind, and so is the
    // stop, finished or not.
    if (stopper_.joinable())
        stopper_.detach();
    if (lastWords_)
        lastWords_();
    ::_exit(exitStatus(static_cast<int>(info.ssi_signo)));
}
