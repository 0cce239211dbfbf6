/*
 * Collects the device paths at the top of the maker's hardware from one reading of the devices,
 * then judges other paths against that list by text alone. The list is not refreshed, so hardware
 * plugged in later needs a new scope.
 */
#include "MakerDiskScope.h"

#include "ThunderboltPairing.h"

#include "BuildSettings.h"

#include <algorithm>

MakerDiskScope MakerDiskScope::of(const LinuxDevices& devices) {
    MakerDiskScope scope;
    const ThunderboltPairing pairing(devices);
    for (const LinuxThunderboltSwitch& tbSwitch : devices.switches) {
        if (tbSwitch.vendor != BuildSettings::tbVendorID)
            continue;
        const auto& tunnelled = pairing.tunnelledFunctions(tbSwitch.name);
        scope.tops_.insert(scope.tops_.end(), tunnelled.begin(), tunnelled.end());
    }
    for (const LinuxUsbDevice& usb : devices.usbDevices) {
        if (usb.vendor == BuildSettings::dorvishUSBVendorID || usb.vendor == BuildSettings::ulvaneUSBVendorID)
            scope.tops_.push_back(usb.syspath);
    }
    return scope;
}

MakerDiskScope MakerDiskScope::read(const std::string& mountInfoFile) {
    return of(LinuxDevices::read(mountInfoFile));
}

bool MakerDiskScope::covers(const std::string& syspath) const {
    return std::any_of(tops_.begin(), tops_.end(), [&](const std::string& top) {
        // The slash test keeps to whole path parts: with the top /a/usb1, /a/usb1/x is covered,
        // but /a/usb10 and /a/usb1 itself are not.
        return syspath.size() > top.size() && syspath.compare(0, top.size(), top) == 0 &&
               syspath[top.size()] == '/';
    });
}
