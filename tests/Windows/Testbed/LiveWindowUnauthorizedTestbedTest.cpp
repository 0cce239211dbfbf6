// First: glib names a member "signals", which Qt defines as a keyword.
#include "UmockdevTestbed.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <QAbstractButton>
#include <QComboBox>
#include <QMessageBox>
#include <QTest>

#include "Machine.h"
#include "Qt/AlertFinder.h"
#include "Qt/QtTestApp.h"
#include "Qt/TestMachine.h"
#include "ScopedVariable.h"
#include "TempDir.h"
#include "Ulvane_MainWindows/Views/DiskInfoViewController/DiskInfoViewController.h"
#include "Ulvane_MainWindows/Views/TBDeviceViewController/TBDeviceViewController.h"

namespace {
QStringList buttonTitles(const QMessageBox& alert) {
    QStringList titles;
    for (const QAbstractButton* button : alert.buttons())
        titles << button->text();
    return titles;
}
} // namespace

// An enclosure the user has not approved yet: listed like any other, and picking it says why its bays are
// empty. The approved one beside it says nothing. With ULVANE_SCREENSHOT_DIR set the alert is kept as an
// image.
TEST(LiveWindowUnauthorizedTestbedTest, PickingAnEnclosureThatIsNotAuthorizedSaysHowToApproveIt) {
    qtTestApp();
    TempDir dir;
    ScopedVariable home("HOME", (dir / "home").c_str());
    ScopedVariable config("XDG_CONFIG_HOME", (dir / "config").c_str());
    ScopedVariable volumes("ULVANE_VOLUMES_ROOT", (dir / "media").c_str());
    std::filesystem::create_directories(dir / "home" / "Documents");
    UmockdevTestbed testbed;
    testbed.addFile(std::string(ULVANE_FIXTURES_DIR) + "/live/unauthorized-enclosure.umockdev");

    TestMachine machine(Machine::live());
    MainWindow window(machine.services());
    window.show();
    window.setUIVersion(QStringLiteral("Ulvane"));
    window.startMainWindow();
    QComboBox& chooser = *window.tbDeviceViewCtrl()->tbDevicePopup();
    ASSERT_EQ(chooser.count(), 3);
    EXPECT_EQ(chooser.itemText(1), "Ulvane Quad Bay");
    EXPECT_EQ(chooser.itemText(2), "Ulvane Quad Bay II");

    // Picked the way the user picks, from the placeholder down.
    QTest::keyClick(&chooser, Qt::Key_Down);
    ASSERT_EQ(chooser.currentIndex(), 1);
    EXPECT_EQ(window.currentLayout(), 1);
    EXPECT_EQ(findOpenAlert(&window), nullptr) << "an authorized enclosure shows no alert";

    QTest::keyClick(&chooser, Qt::Key_Down);
    ASSERT_EQ(chooser.currentIndex(), 2);
    QMessageBox* alert = waitForAlert(&window);
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), "Infomation");
    EXPECT_EQ(
        alertText(alert),
        "Ulvane Quad Bay II is connected but not authorized yet. Approve it in the desktop's Thunderbolt "
        "settings or with `boltctl authorize`, then choose it again.");
    EXPECT_EQ(buttonTitles(*alert), QStringList{QStringLiteral("OK")});
    EXPECT_EQ(window.currentLayout(), 1) << "the choice's steps ran first";
    DiskInfoViewController& disk = *window.diskInfoViewCtrl();
    for (const QString& bay : {disk.SlotA(), disk.SlotB(), disk.SlotC(), disk.SlotD()})
        EXPECT_EQ(bay, "None");
    if (const char* out = std::getenv("ULVANE_SCREENSHOT_DIR")) {
        EXPECT_TRUE(alert->grab().save(QStringLiteral("%1/unauthorized-alert.png").arg(out)));
    }

    EXPECT_TRUE(pressAlertButton(alert, QStringLiteral("OK")));
    EXPECT_EQ(findOpenAlert(&window), nullptr);
    EXPECT_EQ(chooser.currentIndex(), 2) << "the choice stays selected";
}
