/*
 * Asks the notification service two things in turn: what it can do, then to show the message. The
 * first answer decides whether the body is escaped, so it must be in before the second request is
 * filled. Both calls draw on one deadline, and a failure at any step ends the sending with its
 * text as the result.
 */
#include "DesktopNotification.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include <systemd/sd-bus.h>

#include "BuildSettings.h"
#include "BusConnection.h"

namespace {
constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";

// A service with "body-markup" reads the body as markup: its special characters are escaped there, so a
// volume name such as "<b>" shows as written.
std::string escapedMarkup(const std::string& text) {
    // The text is copied in a single pass, so the ampersand that a replacement brings in is not
    // escaped a second time.
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

Result<std::vector<std::string>> capabilities(BusConnection& bus, std::chrono::milliseconds timeLimit) {
    using Answer = Result<std::vector<std::string>>;
    auto request = bus.newMethodCall(kService, kPath, kService, "GetCapabilities");
    if (!request)
        return Answer::failure(request.error());
    auto reply = bus.call(request.value(), timeLimit);
    if (!reply)
        return Answer::failure(reply.error());
    char** raw = nullptr;
    if (sd_bus_message_read_strv(reply->get(), &raw) < 0)
        return Answer::failure("GetCapabilities gave no list of strings");
    std::vector<std::string> names;
    // The array ends with a null pointer, and both its strings and the array itself are the
    // caller's to free. For an empty list raw may be null, which the loop condition allows for.
    for (char** name = raw; name && *name; ++name) {
        names.emplace_back(*name);
        std::free(*name);
    }
    std::free(raw);
    return Answer::success(std::move(names));
}
} // namespace

Failure DesktopNotification::send(const std::string& summary, const std::string& body,
                                  const std::string& sessionBus) {
    const auto deadline = std::chrono::steady_clock::now() + kTimeLimit;
    // What remains of the shared limit: after 300 ms spent on the capabilities, Notify gets at
    // most 700 ms. The floor of 0 matters because BusConnection turns the limit into an unsigned
    // number, where a negative one would become a huge wait.
    const auto left = [&] {
        return std::max(std::chrono::milliseconds(0), std::chrono::duration_cast<std::chrono::milliseconds>(
                                                          deadline - std::chrono::steady_clock::now()));
    };
    auto bus = BusConnection::open(BusConnection::Bus::session, sessionBus);
    if (!bus)
        return bus.error();
    const auto names = capabilities(bus.value(), left());
    if (!names)
        return names.error();
    const bool markup = std::find(names->begin(), names->end(), "body-markup") != names->end();
    auto request = bus->newMethodCall(kService, kPath, kService, "Notify");
    if (!request)
        return request.error();
    // Arguments: app name, id replaced (none), icon, summary, body, no actions, the desktop entry as the
    // one hint, the server's own expiry.
    if (sd_bus_message_append(request->get(), "susssasa{sv}i", BuildSettings::productName, 0u,
                              BuildSettings::appID, summary.c_str(),
                              (markup ? escapedMarkup(body) : body).c_str(), 0, 1, "desktop-entry", "s",
                              BuildSettings::appID, -1) < 0)
        return "the notification could not be sent";
    // The content of the reply is not read; an answer that is no error is enough.
    if (auto reply = bus->call(request.value(), left()); !reply)
        return reply.error();
    return std::nullopt;
}
