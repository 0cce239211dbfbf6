/*
 * Runs a real main window against an empty test world and checks what can be seen of it: sizes,
 * panels, footer texts, icons, progress and keyboard focus. Fixture tests call start() to bring
 * the window up, then switch layouts with displayDialog() and read the result through
 * inside(window). Layouts 0, 1 and 2 have contents 200, 685 and 740 high, and the window adds its
 * chrome height to that. Two tests do without the fixture: one checks the frame arithmetic alone,
 * the other builds windows under different icon themes.
 */
#include "Ulvane_MainWindows/MainWindow.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QGuiApplication>
#include <QScreen>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include "BuildSettings.h"
#include "Common/ProgressIndicator.h"
#include "Help/WebPages.h"
#include "EventCenter/EventCenter.h"
#include "Qt/MainWindowTestAccess.h"
#include "Qt/QtTestApp.h"
#include "Qt/TestMachine.h"
#include "Qt/UrlCatcher.h"
#include "TempDir.h"
#include "TouchBar/TouchBarStrip.h"
#include "Ulvane_MainWindows/Views/CopyActionViewController/CopyActionViewController.h"
#include "Ulvane_MainWindows/Views/DiskInfoViewController/DiskInfoViewController.h"
#include "Ulvane_MainWindows/Views/FileListViewController/FileListViewController.h"
#include "Ulvane_MainWindows/Views/TBDeviceViewController/TBDeviceViewController.h"

namespace {

// Members are built in declaration order and destroyed in reverse, and the tests depend on it: the
// application has to exist before a widget is made, the directory before the world inside it, and
// the machine before the window that is handed its services.
class MainWindowTest : public ::testing::Test {
protected:
    QApplication& app = qtTestApp();
    MainWindowTest() { qtTestApp(); }

    // Not called from the constructor, so a test can prepare the window first, as the centring
    // test does by moving it into a corner.
    void start(const QString& edition = QStringLiteral("Ulvane")) {
        window.show();
        window.setUIVersion(edition);
        window.startMainWindow();
    }

    TempDir dir;
    TestMachine machine{buildEmptyWorld(dir / "world")};
    MainWindow window{machine.services()};
};

} // namespace

TEST(MainWindowFrameTest, LayoutsKeepXAndWidthAndCentreVertically) {
    const PointFrame window{40, 300, 635, 200};
    const PointFrame screen{0, 0, 1920, 1080};
    struct Case {
        int layout;
        double height;
    };
    // The last two cases are numbers without a layout of their own; both come out at 200, the
    // height of layout 0.
    const Case cases[] = {{0, 200}, {1, 685}, {2, 740}, {3, 200}, {-1, 200}};
    for (const Case& c : cases) {
        // The old y of 300 must leave no trace: for layout 2 the result is y = (1080 - 740) * 0.5
        // = 170, with x 40 and width 635 unchanged.
        const PointFrame next = MainWindowTestAccess::frameForLayout(c.layout, window, screen);
        EXPECT_EQ(next, (PointFrame{40, (1080 - c.height) * 0.5, 635, c.height})) << c.layout;
    }
    // (1080 - 685) * 0.5 = 197.5, so the half is kept and not rounded to a whole point.
    EXPECT_EQ(MainWindowTestAccess::frameForLayout(1, window, screen).y, 197.5);
    // No screen: the frame is computed against a zero-sized one.
    EXPECT_EQ(MainWindowTestAccess::frameForLayout(1, window, PointFrame{}).y, -342.5);
}

TEST_F(MainWindowTest, StartsInTheChooserLayoutWithNothingChosen) {
    start();
    EXPECT_EQ(window.currentLayout(), 0);
    EXPECT_EQ(inside(window).chromeHeight(), TouchBarStrip::stripHeight) << "no menu bar on this window";
    EXPECT_EQ(window.size(), QSize(635, 200 + TouchBarStrip::stripHeight));
    EXPECT_FALSE(inside(window).TBDeviceView()->isHidden());
    EXPECT_TRUE(inside(window).DiskInfoView()->isHidden());
    EXPECT_TRUE(inside(window).FileListView()->isHidden());
    EXPECT_TRUE(inside(window).CopyActionView()->isHidden());
    EXPECT_TRUE(inside(window).ProgressView()->isHidden());
    EXPECT_TRUE(inside(window).fileProgress()->isHidden());
    EXPECT_TRUE(inside(window).totalProgress()->isHidden());
    EXPECT_EQ(inside(window).messageText()->text(), "");
    // With no device found the popup still holds one entry, the prompt, so a count of 1 here means
    // nothing to choose from.
    EXPECT_EQ(window.tbDeviceViewCtrl()->tbDevicePopup()->count(), 1);
    EXPECT_EQ(window.tbDeviceViewCtrl()->tbDevicePopup()->currentText(), "Select an Ulvane Storage Device");
    // The two bars use different scales: the file bar runs to 100 and the total bar to 1, so half
    // way is 50 on one and 0.5 on the other.
    EXPECT_EQ(inside(window).fileProgress()->maximumValue(), 100);
    EXPECT_EQ(inside(window).totalProgress()->maximumValue(), 1);
    // The erase box is off, so the destination names are not editable.
    EXPECT_TRUE(window.diskInfoViewCtrl()->SlotBVolume()->isReadOnly());
}

TEST_F(MainWindowTest, FooterTextsAndTheEditionLine) {
    start();
    EXPECT_EQ(inside(window).VerLabel()->text(), QStringLiteral("Version : %1").arg(BuildSettings::version));
    EXPECT_FALSE(inside(window).CopyRightsLabel()->text().isEmpty());
    // The plain "Ulvane" edition leaves this line empty and hidden; another name is shown with
    // "for " in front, as the second window below proves.
    EXPECT_EQ(inside(window).UIVer()->text(), "");
    EXPECT_TRUE(inside(window).UIVer()->isHidden());
    EXPECT_FALSE(inside(window).BannerLogo()->pixmap().isNull());

    // The help button opens the program's page in the browser.
    UrlCatcher browser;
    // The catcher has to exist before the click, or there would be nothing to record the address
    // being opened.
    QTest::mouseClick(inside(window).HelpBtn(), Qt::LeftButton);
    ASSERT_EQ(browser.openedUrls().size(), 1);
    EXPECT_EQ(browser.openedUrls().front().toString().toStdString(), WebPages::webAddresses().productPage);

    // Takes the path of the world the fixture has already built instead of building it again, so
    // two machines and two windows exist side by side until the test ends.
    TestMachine otherMachine(dir / "world");
    MainWindow corvaline(otherMachine.services());
    corvaline.show();
    corvaline.setUIVersion(QStringLiteral("Corvaline"));
    corvaline.startMainWindow();
    EXPECT_EQ(inside(corvaline).UIVer()->text(), "for Corvaline");
    EXPECT_FALSE(inside(corvaline).UIVer()->isHidden());
}

TEST_F(MainWindowTest, PanelsSitAtTheirFramesAndTheFooterOnTheBottom) {
    start();
    // Layout 2 is the one that shows the progress panel too, so all five containers can be
    // measured in one pass.
    inside(window).displayDialog(2, false);
    struct Case {
        QWidget* container;
        PointFrame frame;
        QSize panel;
    };
    // Frames count y upwards from the bottom edge. The file list starts at 170 and is 430 high, so
    // it ends at 600, exactly where the device panel above it begins.
    const Case cases[] = {{inside(window).TBDeviceView(), {15, 600, 300, 70}, {300, 70}},
                          {inside(window).DiskInfoView(), {320, 170, 300, 500}, {300, 500}},
                          {inside(window).FileListView(), {15, 170, 300, 430}, {300, 430}},
                          {inside(window).CopyActionView(), {15, 115, 605, 55}, {605, 55}},
                          {inside(window).ProgressView(), {15, 40, 605, 70}, {605, 70}}};
    for (const Case& c : cases) {
        EXPECT_EQ(geometryToFrame(c.container->geometry(), MainWindow::kProgressHeight), c.frame)
            << c.container->objectName().toStdString();
        // Must stop the test on failure, because front() on an empty child list is undefined.
        // Exactly one child also means that the child found is the panel itself.
        ASSERT_EQ(c.container->children().size(), 1);
        auto* panel = qobject_cast<QWidget*>(c.container->children().front());
        EXPECT_EQ(panel->geometry(), QRect(QPoint(0, 0), c.panel)) << c.container->objectName().toStdString();
    }
    // The file list fills its panel down to the count line under it.
    const QWidget* list = window.filelistViewCtrl()->sourceFileListView();
    const QWidget* count = window.filelistViewCtrl()->itemSizeLabel();
    EXPECT_EQ(list->width(), 300);
    // Allows the count line and its spacing up to twice the line's preferred height, so the check
    // does not hang on the exact font.
    EXPECT_GE(list->height(), 430 - 2 * count->sizeHint().height());
    EXPECT_LE(count->geometry().bottom(), 430);
    for (int layout : {0, 1, 2}) {
        inside(window).displayDialog(layout, true);
        // The footer sits on the bottom of the layout's content, above the touch bar strip.
        const double h = inside(window).BannerLogo()->parentWidget()->height();
        // The logo's parent is the content area, without strip or menu bar, so its height has to
        // be the bare layout height. The footer frames below are measured against it and therefore
        // stay the same for 200, 685 and 740.
        EXPECT_EQ(h, MainWindowTestAccess::layoutHeight(layout));
        EXPECT_EQ(geometryToFrame(inside(window).CopyRightsLabel()->geometry(), h),
                  (PointFrame{15, 15, 292, 17}));
        EXPECT_EQ(geometryToFrame(inside(window).VerLabel()->geometry(), h), (PointFrame{313, 15, 157, 17}));
        EXPECT_EQ(geometryToFrame(inside(window).HelpBtn()->geometry(), h), (PointFrame{597, 10, 25, 25}));
    }
}

TEST_F(MainWindowTest, LayoutsSwitchHeightPanelsAndProgressArea) {
    start();
    const int x = window.geometry().x();
    inside(window).displayDialog(1, true);
    // Measured straight after the call, so the new size has to be in place when displayDialog()
    // returns, whichever value its second argument has.
    EXPECT_EQ(window.size(), QSize(635, 685 + inside(window).chromeHeight()));
    EXPECT_EQ(window.geometry().x(), x);
    EXPECT_FALSE(inside(window).DiskInfoView()->isHidden());
    EXPECT_FALSE(inside(window).CopyActionView()->isHidden());
    EXPECT_TRUE(inside(window).ProgressView()->isHidden());

    inside(window).displayDialog(2, false);
    EXPECT_EQ(window.size(), QSize(635, 740 + inside(window).chromeHeight()));
    EXPECT_FALSE(inside(window).ProgressView()->isHidden());
    // Fills the text and both bars so that leaving the layout has something to clear.
    inside(window).setProgressMsg(QStringLiteral("Duplicating /Volumes/Media/a"));
    inside(window).setFileProgerss(50);
    inside(window).setTotalProgerss(0.5f);
    EXPECT_FALSE(inside(window).fileProgress()->isHidden());

    // Leaving the progress layout empties and hides the progress area.
    inside(window).displayDialog(1, false);
    EXPECT_EQ(inside(window).messageText()->text(), "");
    EXPECT_TRUE(inside(window).fileProgress()->isHidden());
    EXPECT_TRUE(inside(window).totalProgress()->isHidden());

    // A number without a layout falls back to the chooser, and currentLayout() then reports 0
    // rather than the 7 that was asked for.
    inside(window).displayDialog(7, false);
    EXPECT_EQ(window.currentLayout(), 0);
    EXPECT_EQ(window.size(), QSize(635, 200 + inside(window).chromeHeight()));
    EXPECT_TRUE(inside(window).DiskInfoView()->isHidden());

    // Showing the bars again must not bring back the 0.5 set earlier; the total starts from 0.
    inside(window).hiddenPrpgressBar(false);
    EXPECT_FALSE(inside(window).fileProgress()->isHidden());
    EXPECT_EQ(inside(window).totalProgress()->doubleValue(), 0);
}

TEST_F(MainWindowTest, StartsCentredAcrossTheMainScreenAndLayoutsKeepThatX) {
    // Starting from the corner makes sure that a centred position can only come from start().
    window.move(0, 0);
    start();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Centres are whole pixels, so an odd width such as 635 may land one pixel beside the screen's
    // centre.
    EXPECT_NEAR(window.frameGeometry().center().x(), screen.center().x(), 1);
    const int x = window.frameGeometry().x();
    EXPECT_GT(x, 0);
    // Moves the window off centre by 50, as a user might; the layout switch has to keep this x and
    // not centre again.
    window.move(x - 50, window.frameGeometry().y());
    inside(window).displayDialog(1, false);
    EXPECT_EQ(window.frameGeometry().x(), x - 50) << "only the start centres the window across";
}

TEST(MainWindowIconTest, TheInstalledThemeIconElseTheBuiltInOne) {
    qtTestApp();
    TempDir dir;
    TestMachine machine{buildEmptyWorld(dir / "world")};
    const QString appID = QString::fromUtf8(BuildSettings::appID);
    {
        // The first window is made before the theme is changed and has to bring its own icon, with
        // a 256 pixel size among those on offer.
        MainWindow window{machine.services()};
        EXPECT_FALSE(window.windowIcon().isNull());
        EXPECT_TRUE(window.windowIcon().availableSizes().contains(QSize(256, 256)));
    }
    // The icon as the package installs it into an icon theme.
    const std::filesystem::path apps = dir / "icons" / "hicolor" / "48x48" / "apps";
    std::filesystem::create_directories(apps);
    // Qt needs this index to accept the directory as a theme, and looks for icons only in the
    // subdirectories it lists.
    writeFile(dir / "icons" / "hicolor" / "index.theme",
              "[Icon Theme]\nName=hicolor\nDirectories=48x48/apps\n\n[48x48/apps]\nSize=48\nType=Fixed\n");
    QImage image(48, 48, QImage::Format_ARGB32);
    image.fill(Qt::darkCyan);
    // The theme lookup goes by file name without the suffix, so the image has to be called exactly
    // like the application ID.
    ASSERT_TRUE(image.save(QString::fromStdString((apps / (appID.toStdString() + ".png")).string())));
    // Search paths and theme name belong to the whole process, so they are saved here and put back
    // at the end for the tests that follow. The checks after the change are EXPECTs, which do not
    // return early, so a failing one cannot skip the restoring lines.
    const QStringList searchPaths = QIcon::themeSearchPaths();
    const QString themeName = QIcon::themeName();
    QIcon::setThemeSearchPaths({QString::fromStdString((dir / "icons").string())});
    QIcon::setThemeName(QStringLiteral("hicolor"));
    {
        MainWindow window{machine.services()};
        // The name shows that the icon came from the theme; the size alone would not tell which
        // source was used.
        EXPECT_EQ(window.windowIcon().name(), appID);
        EXPECT_TRUE(window.windowIcon().availableSizes().contains(QSize(48, 48)));
    }
    QIcon::setThemeSearchPaths(searchPaths);
    QIcon::setThemeName(themeName);
}

TEST_F(MainWindowTest, DiskIconsAreThirtyTwoPointImages) {
    start();
    for (const QIcon* icon :
         {&inside(window).SysDiskIcon(), &inside(window).IntDiskIcon(), &inside(window).ExtDiskIcon()}) {
        ASSERT_FALSE(icon->isNull());
        // value(0) yields an invalid size when the list is empty, so an icon without sizes fails
        // the check instead of reading past the end.
        EXPECT_EQ(icon->availableSizes().value(0), QSize(32, 32));
    }
}

TEST_F(MainWindowTest, AVolumeShowsItsOwnIconWhenItHasOne) {
    start();
    TempDir volumes;
    // Three volumes cover the three outcomes: a readable icon file, none at all, and a file that
    // is there but cannot be decoded.
    const QString withIcon = QString::fromStdString(volumes.path().string()) + "/USB";
    const QString withoutIcon = QString::fromStdString(volumes.path().string()) + "/Plain";
    const QString broken = QString::fromStdString(volumes.path().string()) + "/Broken";
    for (const QString& dir : {withIcon, withoutIcon, broken})
        ASSERT_TRUE(QDir().mkpath(dir));
    QImage green(128, 128, QImage::Format_ARGB32);
    green.fill(QColor(0, 200, 0));
    // Writing this format depends on Qt's icns image plugin, so the assertion below prints the
    // writer's own error if that fails.
    QImageWriter writer(withIcon + "/.VolumeIcon.icns", "icns");
    ASSERT_TRUE(writer.write(green)) << writer.errorString().toStdString();
    QFile junk(broken + "/.VolumeIcon.icns");
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not an icon");
    // Closing flushes the bytes to disk, so the loader finds the junk and not an empty file.
    junk.close();

    const QIcon own = inside(window).loadVolumeIcon(withIcon);
    const QImage shown = own.pixmap(32, 32).toImage();
    EXPECT_EQ(shown.size(), QSize(32, 32));
    // One flat colour survives scaling from 128 to 32 pixels, so the centre pixel can be compared
    // exactly.
    EXPECT_EQ(QColor(shown.pixel(16, 16)), QColor(0, 200, 0));
    // Equal cache keys mean the very same icon data, not merely a similar picture. Here they show
    // that the window keeps the icon it loaded last; below, that both failures return the external
    // disk icon itself.
    EXPECT_EQ(inside(window).VolumeIcon().cacheKey(), own.cacheKey());

    EXPECT_EQ(inside(window).loadVolumeIcon(withoutIcon).cacheKey(), inside(window).ExtDiskIcon().cacheKey());
    EXPECT_EQ(inside(window).loadVolumeIcon(broken).cacheKey(), inside(window).ExtDiskIcon().cacheKey());
}

// Grabs every layout; with ULVANE_SCREENSHOT_DIR set the images are kept there for a look.
TEST_F(MainWindowTest, EachLayoutRendersAtItsSize) {
    start();
    // Fills the device list and the disk rows, so the panels are drawn with content, including one
    // row with red text.
    window.tbDeviceViewCtrl()->updateTBDevPopUp(std::vector<std::string>{"TS4 Pro"});
    window.diskInfoViewCtrl()->setDiskInfo("Source", "Media", "ST4000NM0035", "ZC1A2B3C", "3.2 TB", "4 TB",
                                           false, false);
    window.diskInfoViewCtrl()->setDiskInfo("Slot-B", "Alpha", "WD80EFAX", "VK0ABCDE", "7.9 TB", "8 TB", false,
                                           true);
    window.diskInfoViewCtrl()->setDiskInfo("Slot-C", "Beta", "ST2000DM008", "ZFL1XYZ", "12 GB", "2 TB", false,
                                           false);
    window.diskInfoViewCtrl()->setTextColor("Slot-C", Qt::red);
    window.diskInfoViewCtrl()->setDiskInfo("Slot-D", "Unformatted", "HUH721010", "7JH1ABC", "10 TB", "10 TB",
                                           false, false);
    const char* dir = std::getenv("ULVANE_SCREENSHOT_DIR");
    for (int layout : {0, 1, 2}) {
        inside(window).displayDialog(layout, false);
        if (layout == 2) {
            inside(window).setProgressMsg(QStringLiteral("Duplicating /Volumes/Media/Clips/scene 12.mov"));
            inside(window).setFileProgerss(62);
            inside(window).setTotalProgerss(0.3f);
        }
        const QPixmap shot = window.grab();
        // grab() sizes its pixmap in device pixels, so this equality presumes a display scale of
        // 1.
        EXPECT_EQ(shot.size(), window.size()) << layout;
        if (dir) {
            // Gives layout-0.png to layout-2.png. The directory has to exist already, since saving
            // does not create it.
            EXPECT_TRUE(shot.save(QStringLiteral("%1/layout-%2.png").arg(dir).arg(layout)));
        }
    }
}

TEST_F(MainWindowTest, TabMovesBetweenTheDestinationNamesOnlyWhileErasing) {
    start();
    inside(window).displayDialog(1, false);
    // Without an active window focusWidget() returns null, and the focus checks below could not
    // work.
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    DiskInfoViewController* disk = window.diskInfoViewCtrl();

    QTest::keyClick(&window, Qt::Key_Tab);
    EXPECT_EQ(disk->tabStep(), 0) << "the erase box is off";

    window.ActionViewCtrl()->EraseDiskCheckBox()->setChecked(true);
    // The names are visited as B, C, D and then B again, so the fourth Tab proves the wrap.
    const QWidget* expected[] = {disk->SlotBVolume(), disk->SlotCVolume(), disk->SlotDVolume(),
                                 disk->SlotBVolume()};
    for (const QWidget* field : expected) {
        // Press and release reach the focused field; Qt's own focus step runs on the press.
        QWidget* focused = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
        QTest::keyClick(focused, Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), field);
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(QApplication::focusWidget(), disk->SlotBVolume());
    // Four Tabs leave the step at 1, not 4: it wraps together with the names. Escape changes
    // neither the step nor the focus.
    EXPECT_EQ(disk->tabStep(), 1);
}
