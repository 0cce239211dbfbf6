/*
 * Passes notifications from the worker centre to the main centre through the main queue, either
 * one by one or only the newest per name. Queued calls share the State rather than the relay, so
 * they can run after the relay is gone; the destructor clears the centre and they then do nothing.
 * beginRun() raises the run number, which makes deliver() drop whatever was posted before it.
 */
#include "EventRelay.h"

#include "EventCenter/MainQueue.h"

EventRelay::EventRelay(EventCenter& workerCenter, EventCenter& mainCenter, MainQueue& mainQueue)
    : workerCenter_(workerCenter), mainQueue_(mainQueue), state_(std::make_shared<State>()) {
    state_->mainCenter = &mainCenter;
}

EventRelay::~EventRelay() {
    std::lock_guard lock(state_->mutex);
    state_->mainCenter = nullptr;
}

void EventRelay::relay(const std::string& name, Delivery delivery) {
    if (delivery == Delivery::latest)
        workerCenter_.addObserver([this](const Notification& n) { postLatest(n); }, name);
    else
        workerCenter_.addObserver([this](const Notification& n) { postEvery(n); }, name);
}

void EventRelay::beginRun() {
    std::lock_guard lock(state_->mutex);
    ++state_->run;
    // A call still queued for an earlier run must not carry a value of this one ahead of its turn.
    state_->latest.clear();
}

void EventRelay::postEvery(const Notification& notification) {
    std::uint64_t run;
    {
        std::lock_guard lock(state_->mutex);
        // Stamped at posting time, so that a later beginRun() makes this call stale.
        run = state_->run;
    }
    mainQueue_.post([state = state_, run, notification] { deliver(state, run, notification); });
}

void EventRelay::postLatest(const Notification& notification) {
    std::uint64_t ticket;
    {
        std::lock_guard lock(state_->mutex);
        auto [it, isNew] = state_->latest.try_emplace(notification.name);
        it->second.run = state_->run;
        it->second.notification = notification;
        // A call for this name is already queued and will pick up the value just stored: ten posts
        // before the queue runs give one delivery, of the tenth.
        if (!isNew)
            return;
        ticket = it->second.ticket = ++state_->nextTicket;
    }
    mainQueue_.post([state = state_, name = notification.name, ticket] {
        Pending taken;
        {
            std::lock_guard lock(state->mutex);
            const auto it = state->latest.find(name);
            // After beginRun() cleared the map, a new post may have stored ticket 2 under this
            // name; the old call with ticket 1 leaves it for the newer call.
            if (it == state->latest.end() || it->second.ticket != ticket)
                return;
            taken = std::move(it->second);
            state->latest.erase(it);
        }
        deliver(state, taken.run, taken.notification);
    });
}

void EventRelay::deliver(const std::shared_ptr<State>& state, std::uint64_t run,
                         const Notification& notification) {
    EventCenter* center;
    {
        std::lock_guard lock(state->mutex);
        if (run != state->run)
            return;
        center = state->mainCenter;
    }
    // Posting happens outside the lock, so a handler can call beginRun() without deadlocking.
    if (!center)
        return;
    if (notification.userInfo)
        center->postNotificationName(notification.name, *notification.userInfo);
    else
        center->postNotificationName(notification.name);
}
