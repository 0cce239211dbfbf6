/*
 * Keeps one handler per name in a map behind a mutex; both kinds of post end in deliver(), which
 * drops a notification nobody observes.
 */
#include "EventCenter.h"

void EventCenter::addObserver(Handler handler, const std::string& name) {
    std::lock_guard lock(mutex_);
    observers_[name] = std::move(handler);
}

void EventCenter::postNotificationName(const std::string& name) { deliver(Notification{name, std::nullopt}); }

void EventCenter::postNotificationName(const std::string& name, const NotificationUserInfo& userInfo) {
    deliver(Notification{name, userInfo});
}

void EventCenter::deliver(const Notification& notification) {
    Handler handler;
    {
        std::lock_guard lock(mutex_);
        auto it = observers_.find(notification.name);
        if (it == observers_.end())
            return;
        // A copy, so that replacing the observer meanwhile cannot destroy the handler while it
        // runs.
        handler = it->second;
    }
    // Called outside the lock so that a handler can post or register in turn.
    handler(notification);
}
