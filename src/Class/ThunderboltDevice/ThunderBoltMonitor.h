#pragma once

#include <memory>
#include <optional>
#include <string>

#include "EventCenter/EventCenter.h"
#include "System/IORegistry.h"

// Reports enclosures coming and going: every PCI device the registry publishes or terminates whose name
// shows one of the enclosures' SATA controllers becomes "TBDeviceAttached" or "TBDeviceDeattached" on the
// event center. Registry notifications run on the thread that calls IORegistry::replaceTree, which the
// platform layer keeps on the main thread, so the events are posted there too.
class ThunderBoltMonitor {
public:
    static constexpr const char* kAttachedNotification = "TBDeviceAttached";
    static constexpr const char* kDetachedNotification = "TBDeviceDeattached";

    ThunderBoltMonitor(IORegistry& registry, EventCenter& eventCenter);
    ThunderBoltMonitor(const ThunderBoltMonitor&) = delete;
    ThunderBoltMonitor& operator=(const ThunderBoltMonitor&) = delete;

    void MonitorInit();
    void registerForThunderboltNotifications();
    void tbDeviceAdded(IORegistryIterator& iterator);
    void tbDeviceRemoved(IORegistryIterator& iterator);
    std::optional<std::string> devicenameForThunderboltObject(io_registry_entry_t entry);

    bool notificationsArePrimed() const { return notificationsArePrimed_; }

private:
    void postForWatchedControllers(IORegistryIterator& iterator, const char* eventName);

    IORegistry& registry_;
    EventCenter& eventCenter_;
    bool notificationsArePrimed_ = false;
    // The registry keeps its callbacks for its whole life; they reach the monitor only while it exists.
    std::shared_ptr<ThunderBoltMonitor*> self_;
};
