/*
 * Makes method calls that block up to a deadline, built on the asynchronous side of sd-bus. open
 * only starts the connection; the handshake goes on while call drives sd_bus_process, so it counts
 * against that call's limit. Within call, keepReply puts the answer into a PendingReply on the
 * stack, and the loop runs until that is filled, the connection fails or time is up. A caller
 * opens the bus, creates a message with newMethodCall, appends its arguments and passes it to
 * call.
 */
#include "BusConnection.h"

#include <cstdint>
#include <cstring>

#include <systemd/sd-bus.h>

namespace {
// sd-bus returns errors as negative errno values, while strerror takes the positive number.
std::string errnoText(int negativeErrno) {
    return std::strerror(-negativeErrno);
}

struct SlotUnref {
    void operator()(sd_bus_slot* slot) const { sd_bus_slot_unref(slot); }
};

struct PendingReply {
    BusConnection::Message reply;
};

int keepReply(sd_bus_message* reply, void* userdata, sd_bus_error*) {
    // The callback only borrows the message, so a reference of its own is taken to keep the reply
    // alive after it returns.
    static_cast<PendingReply*>(userdata)->reply.reset(sd_bus_message_ref(reply));
    return 0;
}

std::uint64_t microseconds(std::chrono::steady_clock::duration duration) {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(duration).count());
}
} // namespace

void BusConnection::MessageUnref::operator()(sd_bus_message* message) const {
    sd_bus_message_unref(message);
}

void BusConnection::BusUnref::operator()(sd_bus* bus) const {
    // Closed without flushing: whatever was left unsent is not waited for.
    sd_bus_close_unref(bus);
}

Result<BusConnection> BusConnection::open(Bus bus, const std::string& address) {
    sd_bus* raw = nullptr;
    int r = 0;
    if (address.empty()) {
        r = bus == Bus::system ? sd_bus_open_system(&raw) : sd_bus_open_user(&raw);
    } else {
        r = sd_bus_new(&raw);
        if (r >= 0)
            r = sd_bus_set_address(raw, address.c_str());
        // A bus from sd_bus_new does not introduce itself with the Hello call that a message bus
        // expects first; this turns it on, as sd_bus_open_system and sd_bus_open_user do by
        // themselves.
        if (r >= 0)
            r = sd_bus_set_bus_client(raw, 1);
        if (r >= 0)
            r = sd_bus_start(raw);
    }
    // Owned before r is tested, so that the failure return releases a half-opened bus too.
    std::unique_ptr<sd_bus, BusUnref> connection(raw);
    if (r < 0) {
        return Result<BusConnection>::failure(std::string("no connection to the ") +
                                              (bus == Bus::system ? "system bus: " : "session bus: ") +
                                              errnoText(r));
    }
    return Result<BusConnection>::success(BusConnection(std::move(connection)));
}

Result<BusConnection::Message> BusConnection::newMethodCall(const char* destination, const char* path,
                                                            const char* interface, const char* member) {
    sd_bus_message* raw = nullptr;
    const int r = sd_bus_message_new_method_call(bus_.get(), &raw, destination, path, interface, member);
    if (r < 0)
        return Result<Message>::failure(std::string("no call of ") + member + ": " + errnoText(r));
    return Result<Message>::success(Message(raw));
}

Result<BusConnection::Message> BusConnection::call(const Message& request,
                                                   std::chrono::milliseconds timeLimit) {
    const auto deadline = std::chrono::steady_clock::now() + timeLimit;
    const std::string member = sd_bus_message_get_member(request.get());
    PendingReply pending;
    sd_bus_slot* rawSlot = nullptr;
    int r =
        sd_bus_call_async(bus_.get(), &rawSlot, request.get(), keepReply, &pending, microseconds(timeLimit));
    // The slot goes before the reply it would fill: a late reply finds no callback.
    const std::unique_ptr<sd_bus_slot, SlotUnref> slot(rawSlot);
    if (r < 0)
        return Result<Message>::failure(member + " was not sent: " + errnoText(r));
    // The connection is driven here and nowhere else, so the wait is ours to bound.
    while (!pending.reply) {
        r = sd_bus_process(bus_.get(), nullptr);
        if (r < 0)
            return Result<Message>::failure("the bus connection failed during " + member + ": " +
                                            errnoText(r));
        // Something was processed and more may be queued, so go round again before looking at the
        // clock or sleeping.
        if (r > 0)
            continue;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return Result<Message>::failure("no answer to " + member + " within " +
                                            std::to_string(timeLimit.count()) + " ms");
        // Wakes on traffic or when the remaining time runs out. Either way the loop processes once
        // more before it tests the deadline, so a reply that arrives at the last moment still
        // counts.
        r = sd_bus_wait(bus_.get(), microseconds(deadline - now));
        if (r < 0)
            return Result<Message>::failure("the bus connection failed during " + member + ": " +
                                            errnoText(r));
    }
    // An error reply reaches keepReply like an ordinary one and is told apart only here.
    if (const sd_bus_error* error = sd_bus_message_get_error(pending.reply.get())) {
        return Result<Message>::failure(
            std::string(error->name ? error->name : "error") +
            (error->message ? std::string(": ") + error->message : std::string()));
    }
    return Result<Message>::success(std::move(pending.reply));
}
