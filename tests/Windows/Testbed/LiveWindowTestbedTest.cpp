// First: glib names a member "signals", which Qt defines as a keyword.
#include "UmockdevTestbed.h"

#include "Platform/MachineEvents.h"

#include <gtest/gtest.h>

#include <QComboBox>

#include <poll.h>

#include "Machine.h"
#include "MachineWatcher.h"
#include "Qt/QtTestApp.h"
#include "Qt/TestMachine.h"
#include "ScopedVariable.h"
#include "TempDir.h"
#include "Ulvane_MainWindows/Views/TBDeviceViewController/TBDeviceViewController.h"

namespace {
bool eventsWaiting(int fd) {
    pollfd watched{fd, POLLIN, 0};
    return poll(&watched, 1, 0) > 0;
}

QStringList chooserItems(QComboBox& chooser) {
    QStringList items;
    for (int i = 1; i < chooser.count(); ++i)
        items << chooser.itemText(i);
    return items;
}
} // namespace

// The window on the live machine, inside a testbed: the testbed's uevents reach it through the watcher
// on the event loop, and it rescans as it does for a real plug and unplug.
TEST(LiveWindowTestbedTest, TheWindowOnTheLiveMachineRescansWhenAnEnclosureIsPluggedAndUnplugged) {
    qtTestApp();
    TempDir dir;
    // The live settings: the run log goes to this home's documents folder, volumes are looked for here.
    ScopedVariable home("HOME", (dir / "home").c_str());
    ScopedVariable config("XDG_CONFIG_HOME", (dir / "config").c_str());
    ScopedVariable volumes("ULVANE_VOLUMES_ROOT", (dir / "media").c_str());
    std::filesystem::create_directories(dir / "home" / "Documents");
    const TwoEnclosures enclosures = splitTwoEnclosures();
    UmockdevTestbed testbed;
    testbed.addText(textOf(enclosures.first));

    TestMachine machine(Machine::live());
    MainWindow window(machine.services());
    window.show();
    window.setUIVersion(QStringLiteral("Ulvane"));
    window.startMainWindow();
    Result<std::unique_ptr<MachineWatcher>> watcher = MachineWatcher::forMachine(*machine.machine);
    ASSERT_TRUE(watcher) << watcher.error();
    std::vector<int> deviceEvents;
    for (const MachineWatcher::Descriptor& descriptor : watcher.value()->descriptors()) {
        if (descriptor.event == MachineWatcher::Descriptor::Event::readable)
            deviceEvents.push_back(descriptor.fd);
    }
    ASSERT_EQ(deviceEvents.size(), 1u) << "the watcher listens to device events";
    // The event loop takes each burst of uevents before the testbed sends more.
    const auto readEvents = [&] {
        EXPECT_TRUE(processEventsUntil([&] { return !eventsWaiting(deviceEvents[0]); }));
    };
    MachineEvents events(*machine.machine, std::move(watcher.value()), machine.center, machine.volumeCenter);
    QComboBox& chooser = *window.tbDeviceViewCtrl()->tbDevicePopup();
    ASSERT_EQ(chooserItems(chooser), QStringList{QStringLiteral("Ulvane Quad Bay")});

    struct Step {
        const char* what;
        std::function<void()> act;
        QStringList enclosures;
    };
    const std::vector<Step> steps = {
        {"plug",
         [&] { testbed.plug(enclosures.second, readEvents); },
         {QStringLiteral("Ulvane Quad Bay"), QStringLiteral("Ulvane Quad Bay II")}},
        {"unplug",
         [&] { testbed.unplug(enclosures.second, readEvents); },
         {QStringLiteral("Ulvane Quad Bay")}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // A picked enclosure shows its bays; the rescan drops the pick.
        chooser.setCurrentIndex(1);
        window.tbDevSelectionChange();
        ASSERT_EQ(window.currentLayout(), 1);
        step.act();
        // Any mount elsewhere on the machine also rescans: wait for the rescan that shows the new list.
        EXPECT_TRUE(processEventsUntil([&] {
            return window.currentLayout() == 0 && chooserItems(chooser) == step.enclosures;
        })) << "layout "
            << window.currentLayout() << ", enclosures "
            << chooserItems(chooser).join(QStringLiteral(", ")).toStdString();
        EXPECT_EQ(chooser.currentIndex(), 0);
    }
}
