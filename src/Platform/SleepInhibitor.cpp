#include "SleepInhibitor.h"

#include <fcntl.h>

#include <systemd/sd-bus.h>

#include "BuildSettings.h"
#include "BusConnection.h"

namespace {
Result<SleepInhibitor> refused(const std::string& reason) {
    return Result<SleepInhibitor>::failure("No lock against sleep from logind (" + reason +
                                           "): the machine may sleep during the run");
}
} // namespace

Result<SleepInhibitor> SleepInhibitor::take(const std::string& why, const std::string& systemBus) {
    auto bus = BusConnection::open(BusConnection::Bus::system, systemBus);
    if (!bus)
        return refused(bus.error());
    auto request = bus->newMethodCall("org.freedesktop.login1", "/org/freedesktop/login1",
                                      "org.freedesktop.login1.Manager", "Inhibit");
    if (!request)
        return refused(request.error());
    if (sd_bus_message_append(request->get(), "ssss", "sleep:idle", BuildSettings::productName, why.c_str(),
                              "block") < 0)
        return refused("the reason could not be sent");
    auto reply = bus->call(request.value(), kTimeLimit);
    if (!reply)
        return refused(reply.error());
    int lent = -1;
    if (sd_bus_message_read(reply->get(), "h", &lent) < 0)
        return refused("the answer holds no file descriptor");
    // The reply owns the descriptor it carries; the lock is a copy of our own, kept past the connection.
    FileHandle lock(::fcntl(lent, F_DUPFD_CLOEXEC, 3));
    if (!lock)
        return refused("the file descriptor could not be kept");
    return Result<SleepInhibitor>::success(SleepInhibitor(std::move(lock)));
}

std::string SleepInhibitor::runReason(std::int64_t files) {
    return "Duplicating " + std::to_string(files) + (files == 1 ? " file" : " files");
}
