#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BackgroundProcess.h"
#include "TempDir.h"

// A message bus of the test's own: a dbus-daemon listening in a temp folder, with no service activation,
// so that only the services the test starts answer on it.
class PrivateBus {
public:
    PrivateBus();
    const std::string& address() const { return address_; }

private:
    TempDir dir_;
    std::unique_ptr<BackgroundProcess> daemon_;
    std::string address_;
};

// The stand-in of logind (its inhibitor) or of the desktop's notification service on a private bus
// (tests/support/desktop-stand-ins.py): it records every call it gets and every lock released.
class DesktopStandIn {
public:
    enum class Service { login1, notifications };
    enum class Answers { always, never };

    DesktopStandIn(const PrivateBus& bus, Service service, Answers answers = Answers::always,
                   const std::vector<std::string>& capabilities = {});

    using Record = std::vector<std::string>; // the call's name (or "Released"), then its fields
    // The records read so far, after reading what the stand-in has written.
    std::vector<Record> records();
    // Waits for the count-th record named name.
    std::optional<Record> waitForRecord(const std::string& name, std::size_t count = 1);

private:
    std::vector<Record> parsed() const;

    BackgroundProcess process_;
};
