#pragma once

#include <functional>
#include <string>
#include <vector>

#include "EventCenter/EventCenter.h"

// Observes the given names on an event center and records every post, in order. An optional hook runs
// inside the post, where the real observer would.
struct EventRecorder {
    EventRecorder(EventCenter& center, const std::vector<std::string>& names,
                  std::function<void(const std::string&)> hook = {}) {
        for (const std::string& name : names) {
            center.addObserver(
                [this, hook](const Notification& n) {
                    posted.push_back(n.name);
                    if (hook)
                        hook(n.name);
                },
                name);
        }
    }
    std::vector<std::string> posted;
};
