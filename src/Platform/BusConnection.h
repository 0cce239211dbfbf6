#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "Result.h"

struct sd_bus;
struct sd_bus_message;
struct sd_bus_slot;

// One client connection to a message bus (sd-bus) for a few method calls, each bounded in time: a call
// gives up once its time limit has passed, whatever the bus or the service does, the connection's own
// authentication and greeting included. Nothing is sent unless a call is made.
class BusConnection {
public:
    enum class Bus { system, session };

    struct MessageUnref {
        void operator()(sd_bus_message* message) const;
    };
    using Message = std::unique_ptr<sd_bus_message, MessageUnref>;

    // Connects to the bus at address (D-Bus address form); an empty address is the standard one of that
    // bus (DBUS_SYSTEM_BUS_ADDRESS or the system socket; DBUS_SESSION_BUS_ADDRESS or the user's bus).
    static Result<BusConnection> open(Bus bus, const std::string& address);

    // A method call to fill in with sd_bus_message_append.
    Result<Message> newMethodCall(const char* destination, const char* path, const char* interface,
                                  const char* member);
    // Sends the call and waits for its reply until the time limit; an error reply is a failure naming
    // the error.
    Result<Message> call(const Message& request, std::chrono::milliseconds timeLimit);

private:
    struct BusUnref {
        void operator()(sd_bus* bus) const;
    };
    explicit BusConnection(std::unique_ptr<sd_bus, BusUnref> bus) : bus_(std::move(bus)) {}

    std::unique_ptr<sd_bus, BusUnref> bus_;
};
