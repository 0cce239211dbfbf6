#include "Platform/MachineEvents.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>

#include <unistd.h>

#include "ChildProcess.h"
#include "DemoWorld.h"
#include "EventRecorder.h"
#include "LiveWatcher.h"
#include "Qt/QtTestApp.h"
#include "Qt/TestMachine.h"
#include "TempDir.h"
#include "TmpfsMount.h"
#include "Ulvane_MainWindows/Views/TBDeviceViewController/TBDeviceViewController.h"
#include "WorldFixture.h"
#include "MachineWatcher.h"

namespace {

bool runWorldTool(const std::vector<std::string>& arguments) {
    return runChildProcess(ULVANE_BIN_DIR "/ulvane-world", arguments).exitStatus == 0;
}

} // namespace

TEST(MachineEventsTest, PluggingAnEnclosureAndRenamingAVolumeReachTheRunningWindow) {
    qtTestApp();
    TempDir dir;
    const std::filesystem::path world = buildDemoWorld(dir / "world", "ada");
    TestMachine machine(world);
    MainWindow window(machine.services());
    window.show();
    window.startMainWindow();
    Result<std::unique_ptr<MachineWatcher>> watcher = MachineWatcher::forMachine(*machine.machine);
    ASSERT_TRUE(watcher) << watcher.error();
    MachineEvents events(*machine.machine, std::move(watcher.value()), machine.volumeCenter);
    QComboBox* chooser = window.tbDeviceViewCtrl()->tbDevicePopup();
    ASSERT_EQ(chooser->count(), 2);

    ASSERT_TRUE(
        runWorldTool({"plug", (world / DemoWorld::secondEnclosurePlug).string(), "--world", world.string()}));
    ASSERT_TRUE(processEventsUntil([&] { return chooser->count() == 3; }));

    // A new volume name is a rename: the window rescans and the chooser loses its pick.
    chooser->setCurrentIndex(1);
    window.tbDevSelectionChange();
    ASSERT_EQ(window.currentLayout(), 1);
    QDir volumes(QString::fromStdString((world / "Volumes").string()));
    ASSERT_TRUE(volumes.rename(QStringLiteral("Travel"), QStringLiteral("Trip")));
    ASSERT_TRUE(processEventsUntil([&] { return window.currentLayout() == 0; }));

    // A broken snapshot is not taken: the registry keeps its last good tree.
    const auto before = machine.machine->registry().tree();
    QFile snapshot(QString::fromStdString((world / "registry.json").string()));
    ASSERT_TRUE(snapshot.open(QIODevice::WriteOnly | QIODevice::Truncate));
    snapshot.write("{ not json");
    snapshot.close();
    events.handleChanges();
    EXPECT_EQ(machine.machine->registry().tree(), before);
    EXPECT_EQ(chooser->count(), 3);
}

TEST(MachineEventsTest, OnTheLiveMachineAMountAndAnUnmountArePostedOnTheVolumeCenter) {
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting a tmpfs needs root";
    qtTestApp();
    std::unique_ptr<Machine> machine = Machine::live();
    auto watcher = MachineWatcher::forMachine(*machine);
    ASSERT_TRUE(watcher) << watcher.error();
    EventCenter volumeCenter;
    EventRecorder recorder(volumeCenter,
                           {MainWindow::kDidMountNotification, MainWindow::kDidUnmountNotification,
                            MainWindow::kDidRenameVolumeNotification});
    MachineEvents events(*machine, std::move(watcher.value()), volumeCenter);
    const auto posted = [&](const std::string& name) {
        return std::count(recorder.posted.begin(), recorder.posted.end(), name);
    };

    TempDir dir;
    TmpfsMount volume(dir / "Live Volume", "size=1m", "ulvane-events-test");
    ASSERT_TRUE(volume.mounted());
    // Only the event loop's notifier for the mount table can bring this in.
    EXPECT_TRUE(processEventsUntil([&] { return posted(MainWindow::kDidMountNotification) > 0; }));
    volume.detach();
    EXPECT_TRUE(processEventsUntil([&] { return posted(MainWindow::kDidUnmountNotification) > 0; }));
}
