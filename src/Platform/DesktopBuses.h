#pragma once

#include <string>

// Where the program finds the two message buses of a desktop, in D-Bus address form; empty is the
// standard address (DBUS_SYSTEM_BUS_ADDRESS or the system socket, DBUS_SESSION_BUS_ADDRESS or the user's
// bus).
struct DesktopBuses {
    std::string system;  // logind's sleep lock
    std::string session; // the desktop's notifications
};
