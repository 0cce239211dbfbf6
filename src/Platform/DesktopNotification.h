#pragma once

#include <chrono>
#include <string>

#include "Result.h"

// A desktop notification through the notification service of the session bus.
namespace DesktopNotification {
// How long the program waits for the service.
inline constexpr std::chrono::milliseconds kTimeLimit{1000};

// Shows summary and body, both as plain text, under the program's name and icon. The failure says why
// nothing was shown (no session bus, no service, no answer in time).
Failure send(const std::string& summary, const std::string& body, const std::string& sessionBus = {});
} // namespace DesktopNotification
