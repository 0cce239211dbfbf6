#include "ThunderboltDevice/ThunderBoltMonitor.h"

#include <algorithm>
#include <cstdio>

#include "System/Diagnostics.h"

namespace {
// A substring test on partial ids, so any further digits are accepted: "pci1b21,6121" matches,
// while "pci1b21,0612" does not.
bool isWatchedController(const std::string& name) {
    return name.find("pci1b21,612") != std::string::npos || name.find("pci1b21,625") != std::string::npos;
}

IORegistry::NotificationCallback forward(const std::shared_ptr<ThunderBoltMonitor*>& self,
                                         void (ThunderBoltMonitor::*handler)(IORegistryIterator&)) {
    // The callback holds only a weak reference to the cell that stores the monitor's address. The
    // monitor owns that cell, so once it is destroyed the lock fails and the callback does
    // nothing.
    return [weak = std::weak_ptr<ThunderBoltMonitor*>(self), handler](IORegistryIterator& iterator) {
        if (auto monitor = weak.lock())
            ((*monitor)->*handler)(iterator);
    };
}
} // namespace

ThunderBoltMonitor::ThunderBoltMonitor(IORegistry& registry, EventCenter& eventCenter)
    : registry_(registry), eventCenter_(eventCenter), self_(std::make_shared<ThunderBoltMonitor*>(this)) {}

void ThunderBoltMonitor::MonitorInit() {
    registerForThunderboltNotifications();
}

void ThunderBoltMonitor::registerForThunderboltNotifications() {
    IORegistryIterator added;
    const auto publishMatch = IORegistry::IOServiceMatching("IOPCIDevice");
    const int publishResult = publishMatch ? registry_.IOServiceAddMatchingNotification(
                                                 kIOPublishNotification, *publishMatch,
                                                 forward(self_, &ThunderBoltMonitor::tbDeviceAdded), added)
                                           : kIOReturnError;
    if (publishResult != kIOReturnSuccess)
        Diagnostics::log("matching notification registration failed: " + std::to_string(publishResult) + ")");
    // In IOKit a matching notification is armed only after its iterator has been walked to the
    // end, so this call is needed even though it posts nothing yet.
    tbDeviceAdded(added);

    IORegistryIterator removed;
    const auto terminateMatch = IORegistry::IOServiceMatching("IOPCIDevice");
    const int terminateResult = terminateMatch
                                    ? registry_.IOServiceAddMatchingNotification(
                                          kIOTerminatedNotification, *terminateMatch,
                                          forward(self_, &ThunderBoltMonitor::tbDeviceRemoved), removed)
                                    : kIOReturnError;
    if (terminateResult == kIOReturnSuccess)
        tbDeviceRemoved(removed);
    else
        Diagnostics::log("Couldn't add device removal notification");

    // Set only after the first walk of the added devices; set earlier, every watched controller
    // already present would be announced as newly attached.
    notificationsArePrimed_ = true;
}

void ThunderBoltMonitor::tbDeviceAdded(IORegistryIterator& iterator) {
    if (notificationsArePrimed_) {
        postForWatchedControllers(iterator, kAttachedNotification);
        return;
    }
    while (iterator.IOIteratorNext()) {
    }
}

void ThunderBoltMonitor::tbDeviceRemoved(IORegistryIterator& iterator) {
    postForWatchedControllers(iterator, kDetachedNotification);
}

void ThunderBoltMonitor::postForWatchedControllers(IORegistryIterator& iterator, const char* eventName) {
    // Posts once per matching entry, so two matching controllers in one iterator give two events.
    // An entry without a readable name is skipped and the walk goes on.
    while (auto* entry = iterator.IOIteratorNext()) {
        const auto name = devicenameForThunderboltObject(entry);
        if (name && isWatchedController(*name))
            eventCenter_.postNotificationName(eventName);
    }
}

std::optional<std::string> ThunderBoltMonitor::devicenameForThunderboltObject(io_registry_entry_t entry) {
    const auto name = IORegistry::IORegistryEntryGetName(entry);
    if (!name) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%x", static_cast<unsigned>(kIOReturnError));
        Diagnostics::log(
            std::string("Could not get name for Thunderbolt object: IORegistryEntryGetName returned ") +
            code);
        return std::nullopt;
    }
    // The cast matters where char is signed: bytes from 0x80 up would be negative there and pass
    // as ASCII.
    const bool ascii =
        std::all_of(name->begin(), name->end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!ascii)
        return std::string("Unnamed Thunderbolt Device");
    return name;
}
