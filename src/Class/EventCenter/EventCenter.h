#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

// A payload value is either a line of text or a single-precision number.
using NotificationValue = std::variant<std::string, float>;
using NotificationUserInfo = std::map<std::string, NotificationValue>;

struct Notification {
    std::string name;
    std::optional<NotificationUserInfo> userInfo;

    // The value under key when it is of type T; absent otherwise.
    template <typename T> std::optional<T> value(const std::string& key) const {
        if (!userInfo)
            return std::nullopt;
        auto it = userInfo->find(key);
        if (it == userInfo->end() || !std::holds_alternative<T>(it->second))
            return std::nullopt;
        return std::get<T>(it->second);
    }
};

// In-process publish and subscribe. Delivery is synchronous: the handler runs inside the post, on the
// posting thread. Each name has at most one observer; registering a name again replaces its handler.
// Posting is safe from any thread; handlers may post in turn.
class EventCenter {
public:
    using Handler = std::function<void(const Notification&)>;

    void addObserver(Handler handler, const std::string& name);
    void postNotificationName(const std::string& name);
    void postNotificationName(const std::string& name, const NotificationUserInfo& userInfo);

private:
    void deliver(const Notification& notification);

    std::mutex mutex_;
    std::map<std::string, Handler> observers_;
};
