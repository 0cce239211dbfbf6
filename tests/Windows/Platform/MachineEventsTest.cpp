/*
 * Follows a change on the machine from where it happens to where it is noticed. A MachineWatcher
 * is handed to MachineEvents, which posts on the event centers while the event loop runs. The
 * first test changes a demo world's files and watches the main window react. The second mounts a
 * real disk image and records the notifications, which takes root and a private mount namespace,
 * and is skipped without them.
 */
#include "Platform/MachineEvents.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <unistd.h>

#include "DemoWorld.h"
#include "EventRecorder.h"
#include "LiveWatcher.h"
#include "Qt/QtTestApp.h"
#include "Qt/TestMachine.h"
#include "TempDir.h"
#include "LoopMount.h"
#include "PrivateMountNamespace.h"
#include "Ulvane_MainWindows/Views/TBDeviceViewController/TBDeviceViewController.h"
#include "WorldFixture.h"
#include "MachineWatcher.h"

namespace {

bool runWorldTool(const QStringList& arguments) {
    QProcess tool;
    tool.start(QStringLiteral(ULVANE_BIN_DIR "/ulvane-world"), arguments);
    // A tool that cannot start, runs longer than 30 seconds or crashes counts as a failure, as
    // does an exit code other than 0. The exit code is read last because it means something only
    // after a normal exit.
    return tool.waitForFinished(30000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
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
    // Takes over the watcher. It is declared after the machine and the window, so it is destroyed
    // before them.
    MachineEvents events(*machine.machine, std::move(watcher.value()), machine.center, machine.volumeCenter);
    QComboBox* chooser = window.tbDeviceViewCtrl()->tbDevicePopup();
    ASSERT_EQ(chooser->count(), 2);

    ASSERT_TRUE(
        runWorldTool({"plug", QString::fromStdString((world / DemoWorld::secondEnclosurePlug).string()),
                      "--world", QString::fromStdString(world.string())}));
    ASSERT_TRUE(processEventsUntil([&] { return chooser->count() == 3; }));

    // A new volume name is a rename: the window rescans and the chooser loses its pick.
    chooser->setCurrentIndex(1);
    window.tbDevSelectionChange();
    // The layout has to be 1 here, or the later wait for layout 0 would succeed without any
    // rescan.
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
    // Called directly because a change that must not happen cannot be waited for. The file is
    // closed first so that the broken text is really on disk.
    events.handleChanges();
    EXPECT_EQ(machine.machine->registry().tree(), before);
    EXPECT_EQ(chooser->count(), 3);
}

TEST(MachineEventsTest, OnTheLiveMachineADiskMountAndUnmountArePostedOnTheVolumeCenter) {
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting a disk needs root";
    // Has to exist before the disk is mounted, so that the mount stays out of the rest of the
    // system.
    PrivateMountNamespace mountNamespace;
    if (mountNamespace.unusable())
        GTEST_SKIP() << *mountNamespace.unusable();
    qtTestApp();
    std::unique_ptr<Machine> machine = Machine::live();
    auto watcher = MachineWatcher::forMachine(*machine);
    ASSERT_TRUE(watcher) << watcher.error();
    EventCenter center;
    EventCenter volumeCenter;
    // Listens before anything is mounted, or the first notification could be lost.
    EventRecorder recorder(volumeCenter,
                           {MainWindow::kDidMountNotification, MainWindow::kDidUnmountNotification,
                            MainWindow::kDidRenameVolumeNotification});
    // Both centers have the same type, so swapping them would still compile, but the recorder
    // would then hear nothing from the volumes.
    MachineEvents events(*machine, std::move(watcher.value()), center, volumeCenter);
    const auto posted = [&](const std::string& name) {
        return std::count(recorder.posted.begin(), recorder.posted.end(), name);
    };

    TempDir dir;
    LoopMount volume(dir / "volume.img", dir / "Live Volume", 8);
    ASSERT_TRUE(volume.mounted());
    // Only the event loop's notifier for the mount table can bring this in.
    EXPECT_TRUE(processEventsUntil([&] { return posted(MainWindow::kDidMountNotification) > 0; }));
    // Unmounted by hand while the events and the recorder are still alive, so that the
    // notification can be seen.
    ASSERT_TRUE(volume.unmount());
    EXPECT_TRUE(processEventsUntil([&] { return posted(MainWindow::kDidUnmountNotification) > 0; }));
}
