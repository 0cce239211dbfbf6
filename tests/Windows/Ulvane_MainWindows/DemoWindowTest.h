#pragma once

// The main window over a demo world with "ada" logged in, driven the way the user drives it: Slot-A
// "Media" (the sample files), Slot-B "Alpha", Slot-C "Beta" (too small for Media), Slot-D blank; the
// startup disk; the USB disk "Travel".

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include <QComboBox>
#include <QMessageBox>
#include <QTest>

#include "Qt/AlertFinder.h"
#include "Qt/QtTestApp.h"
#include "Qt/TestMachine.h"
#include "TempDir.h"
#include "Ulvane_MainWindows/MainWindow.h"
#include "Ulvane_MainWindows/Views/DiskInfoViewController/DiskInfoViewController.h"
#include "Ulvane_MainWindows/Views/TBDeviceViewController/TBDeviceViewController.h"
#include "WorldFixture.h"

class DemoWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        qtTestApp();
        world = buildDemoWorld(dir / "world", "ada");
    }

    void TearDown() override {
        if (QMessageBox* box = window ? findOpenAlert(window.get()) : nullptr)
            box->done(0);
        window.reset();
    }

    // The machine is made on first use, so a test can change the world's files before it starts.
    TestMachine& ensureMachine() {
        if (!machine)
            machine = std::make_unique<TestMachine>(world);
        return *machine;
    }

    void start() {
        window = std::make_unique<MainWindow>(ensureMachine().services());
        window->show();
        window->setUIVersion(QStringLiteral("Ulvane"));
        window->startMainWindow();
    }

    // Picks a chooser item the way the user does.
    void pickEnclosure(int index) {
        QComboBox* popup = window->tbDeviceViewCtrl()->tbDevicePopup();
        popup->setCurrentIndex(index == 0 ? 1 : index - 1);
        QTest::keyClick(popup, index == 0 ? Qt::Key_Up : Qt::Key_Down);
        ASSERT_EQ(popup->currentIndex(), index);
    }

    void pickSource(const QString& title) {
        const int index = disk().SourcePopup()->findText(title);
        ASSERT_GE(index, 0) << title.toStdString();
        pickSourceAt(index);
    }

    void pickSourceAt(int index) {
        QComboBox* popup = disk().SourcePopup();
        popup->setCurrentIndex(index == 0 ? 1 : 0);
        QTest::keyClick(popup, index == 0 ? Qt::Key_Home : Qt::Key_End);
        // End lands on the last entry; walk back to the one wanted.
        while (popup->currentIndex() > index)
            QTest::keyClick(popup, Qt::Key_Up);
        ASSERT_EQ(popup->currentIndex(), index);
    }

    // Runs the event loop until a call queued now has run, so everything queued before it has too.
    void drainQueue() {
        bool done = false;
        machine->queue.post([&] { done = true; });
        ASSERT_TRUE(processEventsUntil([&] { return done; }));
    }

    std::filesystem::path volume(const std::string& name) const { return world / "Volumes" / name; }
    DiskInfoViewController& disk() { return *window->diskInfoViewCtrl(); }

    TempDir dir;
    std::filesystem::path world;
    std::unique_ptr<TestMachine> machine;
    std::unique_ptr<MainWindow> window;
};
