/*
 * Drives the monitor by swapping whole device trees in a registry and collecting the notification
 * names it posts to an event center. Until MonitorInit runs, a swap posts nothing; after it, a
 * swap posts one name per watched controller that came or went. The registry and event center are
 * shared by reference, so both must outlive the monitor.
 */
#include "ThunderboltDevice/ThunderBoltMonitor.h"

#include "RegistryBuilder.h"
#include "System/Diagnostics.h"

#include <gtest/gtest.h>

namespace {
// A host bridge with the given PCI devices below it.
std::shared_ptr<const IORegistryTree> pciTree(const std::vector<std::string>& devices) {
    // Each call builds a fresh tree, so a device kept across two swaps is a new entry with the
    // same name and location. The expected counts rely on such a device being taken as unchanged.
    RegistryBuilder b;
    b.superclass("IOPCIBridge", "IOPCIDevice");
    auto& host = b.add(b.root(), "pci-bridge@1c", "IOPCIBridge");
    for (const auto& device : devices)
        b.add(host, device, "IOPCIDevice");
    return b.build();
}

// Member order matters: the monitor takes references to the registry and events, so it is declared
// last, built last and destroyed first.
struct MonitorFixture {
    IORegistry registry{pciTree({"pci1b21,612@0", "pci14e4,1686@0"})};
    EventCenter events;
    std::vector<std::string> posted;
    ThunderBoltMonitor monitor{registry, events};

    // The observers capture this, so a fixture must stay where it was built; a copy would still
    // write to the old object's list.
    MonitorFixture() {
        for (const char* name : {"TBDeviceAttached", "TBDeviceDeattached"})
            events.addObserver([this](const Notification& n) { posted.push_back(n.name); }, name);
    }
};
} // namespace

TEST(ThunderBoltMonitorTest, WatchedControllersPostAfterPrimingOnly) {
    MonitorFixture f;
    f.registry.replaceTree(pciTree({"pci1b21,612@0", "pci14e4,1686@0", "pci1b21,625@0"}));
    EXPECT_TRUE(f.posted.empty()) << "not armed yet";

    f.monitor.MonitorInit();
    EXPECT_TRUE(f.monitor.notificationsArePrimed());
    EXPECT_TRUE(f.posted.empty()) << "devices present at registration post nothing";

    f.registry.replaceTree(pciTree({"pci1b21,612@0", "pci14e4,1686@0", "pci1b21,625@0", "pci1b21,612@1"}));
    EXPECT_EQ(f.posted, std::vector<std::string>{"TBDeviceAttached"});

    f.posted.clear();
    // Three pci1b21 controllers vanish (612@0, 625@0 and 612@1) while pci14e4 stays, hence three
    // detach events.
    f.registry.replaceTree(pciTree({"pci14e4,1686@0"}));
    EXPECT_EQ(f.posted, (std::vector<std::string>(3, "TBDeviceDeattached")));

    f.posted.clear();
    f.registry.replaceTree(pciTree({"pci1b21,612@0", "pci1b21,612@1", "pci1b21,612@2", "pci1b21,612@3"}));
    EXPECT_EQ(f.posted, (std::vector<std::string>(4, "TBDeviceAttached")))
        << "one event per controller; the network controller that went away posts nothing";
}

TEST(ThunderBoltMonitorTest, OtherDevicesAndUnreadableNamesPostNothing) {
    MonitorFixture f;
    f.monitor.MonitorInit();
    // The last two come close to watched names: one has a non-ASCII character in the device
    // number, the other an invalid byte ahead of a watched name.
    const std::vector<std::string> others = {"pci1b4b,9182@0", "pci8086,15f3@0", "pci1b21,61\xc3\xa9@0",
                                             "\xffpci1b21,625@0"};
    auto withOthers = others;
    // The fixture's two starting devices stay in both trees, so an event could come only from the
    // others, first arriving and then leaving.
    withOthers.push_back("pci1b21,612@0");
    withOthers.push_back("pci14e4,1686@0");
    f.registry.replaceTree(pciTree(withOthers));
    f.registry.replaceTree(pciTree({"pci1b21,612@0", "pci14e4,1686@0"}));
    EXPECT_TRUE(f.posted.empty());

    RegistryBuilder b;
    auto& odd = b.add(b.root(), "\xffpci1b21,625", "IOPCIDevice");
    // An unreadable name still yields a placeholder, while a null object yields no value and one
    // diagnostic line.
    EXPECT_EQ(f.monitor.devicenameForThunderboltObject(&odd), "Unnamed Thunderbolt Device");

    std::vector<std::string> lines;
    // The sink writes to a local vector, so the previous sink must be restored before that vector
    // goes out of scope.
    auto previous = Diagnostics::setSink([&](const std::string& line) { lines.push_back(line); });
    EXPECT_EQ(f.monitor.devicenameForThunderboltObject(nullptr), std::nullopt);
    Diagnostics::setSink(previous);
    EXPECT_EQ(lines, std::vector<std::string>{
                         "Could not get name for Thunderbolt object: IORegistryEntryGetName returned 0x2bc"});
}

TEST(ThunderBoltMonitorTest, RegistryOutlivingTheMonitorCallsNothing) {
    IORegistry registry(pciTree({}));
    EventCenter events;
    int posted = 0;
    events.addObserver([&](const Notification&) { ++posted; }, "TBDeviceAttached");
    {
        ThunderBoltMonitor monitor(registry, events);
        monitor.MonitorInit();
    }
    // This controller would count as an arrival if the destroyed monitor were still registered.
    registry.replaceTree(pciTree({"pci1b21,625@0"}));
    EXPECT_EQ(posted, 0);
}
