#pragma once

#include "LiveDiskTool.h"

#include <string>

// Carries out a checked request through the udisks2 daemon over the system bus, so that the desktop's
// authorisation (polkit) decides, and new file systems belong to the calling user.
class UdisksDiskTool {
public:
    // Whether a udisks2 daemon answers on the system bus ($DBUS_SYSTEM_BUS_ADDRESS where set).
    static bool available();
    // What a dry run prints in place of the standard tools' steps.
    static std::string describe(const LiveDiskTool::Prepared& prepared);
    // The line to print on success.
    static Result<std::string> run(const LiveDiskTool::Prepared& prepared);
};
