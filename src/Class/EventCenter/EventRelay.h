#pragma once

#include "EventCenter/EventCenter.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class MainQueue;

// Hands the events that a worker posts on its own center to the application's center, on the main
// thread and in the order they were posted, so that their handlers never run on the worker. Each event
// belongs to the run that was current when it was posted; beginRun() drops every event of earlier runs
// that is still waiting. Progress-like names are coalesced: while one waits for the main thread, a newer
// value replaces it, so a fast worker cannot flood the main thread.
class EventRelay {
public:
    enum class Delivery { every, latest };

    EventRelay(EventCenter& workerCenter, EventCenter& mainCenter, MainQueue& mainQueue);
    // Calls still waiting on the main queue do nothing once the relay is gone.
    ~EventRelay();
    EventRelay(const EventRelay&) = delete;
    EventRelay& operator=(const EventRelay&) = delete;

    void relay(const std::string& name, Delivery delivery = Delivery::every);
    // Main thread: events posted until now are not delivered any more.
    void beginRun();

private:
    // The newest value of a coalesced name and the one queued call that will deliver it.
    struct Pending {
        std::uint64_t run = 0;
        std::uint64_t ticket = 0;
        Notification notification;
    };
    struct State {
        std::mutex mutex;
        EventCenter* mainCenter; // null once the relay is gone
        std::uint64_t run = 0;
        std::uint64_t nextTicket = 0;
        std::map<std::string, Pending> latest;
    };

    void postEvery(const Notification& notification);
    void postLatest(const Notification& notification);
    static void deliver(const std::shared_ptr<State>& state, std::uint64_t run,
                        const Notification& notification);

    EventCenter& workerCenter_;
    MainQueue& mainQueue_;
    std::shared_ptr<State> state_;
};
