// First: glib names a member "signals", which Qt defines as a keyword.
#include "UmockdevTestbed.h"

#include "Platform/MachineEvents.h"

#include <gtest/gtest.h>

#include <QComboBox>

#include <poll.h>

#include "LiveWatcher.h"
#include "Machine.h"
#include "Qt/QtTestApp.h"
#include "Qt/TestMachine.h"
#include "ScopedVariable.h"
#include "TempDir.h"
#include "ThunderboltDevice/DVSScanDevice.h"
#include "Ulvane_MainWindows/Views/TBDeviceViewController/TBDeviceViewController.h"

namespace {
QStringList chooserItems(QComboBox& chooser) {
    QStringList items;
    for (int i = 1; i < chooser.count(); ++i)
        items << chooser.itemText(i);
    return items;
}

// The window on the live machine, inside a testbed: the testbed's uevents reach it through the watcher
// on the event loop, as a real plug would.
class LiveWindowTestbedTest : public ::testing::Test {
protected:
    void SetUp() override {
        qtTestApp();
        std::filesystem::create_directories(dir_ / "home" / "Documents");
    }

    void start(const std::string& devices) {
        testbed_.addText(devices);
        machine_ = std::make_unique<TestMachine>(Machine::live());
        window_ = std::make_unique<MainWindow>(machine_->services());
        window_->show();
        window_->setUIVersion(QStringLiteral("Ulvane"));
        window_->startMainWindow();
        // A mount table of its own that never changes: a mount anywhere on this machine would rescan too.
        writeFile(dir_ / "mountinfo", "");
        auto watcher = LiveWatcher::start((dir_ / "mountinfo").string(), &machine_->machine->diskJobs());
        ASSERT_TRUE(watcher) << watcher.error();
        ASSERT_TRUE(watcher.value()->watchesDevices());
        for (const MachineWatcher::Descriptor& descriptor : watcher.value()->descriptors()) {
            if (descriptor.event == MachineWatcher::Descriptor::Event::readable)
                readable_.push_back({descriptor.fd, POLLIN, 0});
        }
        events_ = std::make_unique<MachineEvents>(*machine_->machine, std::move(watcher.value()),
                                                  machine_->center, machine_->volumeCenter);
    }

    // The event loop takes each burst of uevents before the testbed sends more.
    std::function<void()> reader() {
        return [this] {
            EXPECT_TRUE(processEventsUntil([&] { return poll(readable_.data(), readable_.size(), 0) == 0; }));
        };
    }

    QComboBox& chooser() { return *window_->tbDeviceViewCtrl()->tbDevicePopup(); }
    // A picked enclosure shows its bays; a rescan drops the pick.
    void pickEnclosure() {
        chooser().setCurrentIndex(1);
        window_->tbDevSelectionChange();
        ASSERT_EQ(window_->currentLayout(), 1);
    }
    bool rescanned() { return window_->currentLayout() == 0 && chooser().currentIndex() == 0; }
    // The model of the disk the scan put in a bay of the first enclosure; empty when there is none.
    std::string bayDisk(const std::string& bay) {
        const auto& enclosures = window_->ScanDevice()->tbArray();
        for (const auto& disk : enclosures.empty() ? DiskJobs::HddList() : enclosures.front()->hddArray()) {
            if (disk->slotPath() == bay)
                return disk->hddModel().value_or("");
        }
        return {};
    }

    TempDir dir_;
    // The live settings: the run log goes to this home's documents folder, volumes are looked for here.
    ScopedVariable home_{"HOME", (dir_ / "home").c_str()};
    ScopedVariable config_{"XDG_CONFIG_HOME", (dir_ / "config").c_str()};
    ScopedVariable volumes_{"ULVANE_VOLUMES_ROOT", (dir_ / "media").c_str()};
    UmockdevTestbed testbed_;
    std::unique_ptr<TestMachine> machine_;
    std::unique_ptr<MainWindow> window_;
    std::vector<pollfd> readable_;
    std::unique_ptr<MachineEvents> events_;
};
} // namespace

TEST_F(LiveWindowTestbedTest, TheWindowOnTheLiveMachineRescansWhenAnEnclosureIsPluggedAndUnplugged) {
    const TwoEnclosures enclosures = splitTwoEnclosures();
    start(textOf(enclosures.first));
    ASSERT_EQ(chooserItems(chooser()), QStringList{QStringLiteral("Ulvane Quad Bay")});

    struct Step {
        const char* what;
        std::function<void()> act;
        QStringList enclosures;
    };
    const std::vector<Step> steps = {
        {"plug",
         [&] { testbed_.plug(enclosures.second, reader()); },
         {QStringLiteral("Ulvane Quad Bay"), QStringLiteral("Ulvane Quad Bay II")}},
        {"unplug",
         [&] { testbed_.unplug(enclosures.second, reader()); },
         {QStringLiteral("Ulvane Quad Bay")}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        pickEnclosure();
        step.act();
        EXPECT_TRUE(processEventsUntil([&] {
            return rescanned() && chooserItems(chooser()) == step.enclosures;
        })) << "layout "
            << window_->currentLayout() << ", enclosures "
            << chooserItems(chooser()).join(QStringLiteral(", ")).toStdString();
    }
}

// A disk that spins up after its enclosure's controllers came is in its bay once the rescan its arrival
// brings has run, and a new label written elsewhere rescans too.
TEST_F(LiveWindowTestbedTest, ALateDiskIsInItsBayAndARelabelRescans) {
    const LateDisks late = splitLateDisks();
    start(textOf(late.machine));
    ASSERT_EQ(chooserItems(chooser()), QStringList{QStringLiteral("Ulvane Duo Bay")});
    pickEnclosure();
    ASSERT_EQ(bayDisk("Slot-A"), "");

    testbed_.plug(late.bayADisk, reader());
    EXPECT_TRUE(processEventsUntil([&] { return rescanned() && bayDisk("Slot-A") == "Harrow HD2000-NAS"; }))
        << "layout " << window_->currentLayout() << ", bay A \"" << bayDisk("Slot-A") << "\"";

    pickEnclosure();
    const std::string volume = late.bayADisk.back().path;
    testbed_.setProperty("/sys" + volume, "ID_FS_LABEL_ENC", "Relabelled");
    testbed_.uevent(volume, "change");
    EXPECT_TRUE(processEventsUntil([&] { return rescanned(); }));
}
