/*
 * Checks the touch bar strip at the bottom of the main window: that it and the menu bar cover no
 * part of a layout, and that its copy button mirrors the window's button state. The state object
 * from inside(window) is the source: tests change its title, enabled and hidden flags and read
 * them back from the strip's push button. In the other direction, a click on the strip or press()
 * on the state posts the same event as the Start button, which a recorder on the machine's event
 * centre counts.
 */
#include "Ulvane_MainWindows/MainWindow.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include <QApplication>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>

#include "EventRecorder.h"
#include "Help/WebPages.h"
#include "Menu/UlvaneMenuActions.h"
#include "Qt/MainWindowTestAccess.h"
#include "Qt/QtTestApp.h"
#include "Qt/TestMachine.h"
#include "Qt/UrlCatcher.h"
#include "TempDir.h"
#include "TouchBar/MainTouchBar.h"
#include "TouchBar/TouchBarButton.h"
#include "TouchBar/TouchBarStrip.h"
#include "Ulvane_MainWindows/Views/CopyActionViewController/CopyActionViewController.h"

namespace {

class MainWindowTouchBarTest : public ::testing::Test {
protected:
    // The window is already started when a test body begins. The members below are initialised
    // before this body runs, although they are declared after it.
    MainWindowTouchBarTest() {
        window.show();
        window.setUIVersion(QStringLiteral("Ulvane"));
        window.startMainWindow();
    }

    // Asked for anew on each call, so it follows whichever button the bar currently reports, also
    // after makeTouchBar() has run.
    QPushButton* stripCopyButton() { return inside(window).mainTouchBar()->theBarBtn_Copy(); }
    // The parts have different parents, so their own geometries cannot be compared; mapping them
    // to the window gives one common coordinate system.
    QRect inWindow(const QWidget* widget) const {
        return QRect(widget->mapTo(&window, QPoint(0, 0)), widget->size());
    }

    QApplication& app = qtTestApp();
    TempDir dir;
    TestMachine machine{buildEmptyWorld(dir / "world")};
    MainWindow window{machine.services()};
};

} // namespace

// The strip and the menu bar are added around the layout's content: nothing of any layout is covered.
TEST_F(MainWindowTouchBarTest, StripAndMenuBarLeaveEveryLayoutUncovered) {
    UlvaneMenuActions menus(machine.settings, WebPages::webAddresses(), "1.0.0");
    menus.installMenus(*window.menuBar());
    // Made after the window was shown, the bar shows only when told to.
    window.menuBar()->show();
    // Proves that the menu bar is counted in the chrome height. Without it the checks below would
    // say nothing about room for the menu bar.
    ASSERT_GT(inside(window).chromeHeight(), TouchBarStrip::stripHeight);
    const QWidget* content = inside(window).BannerLogo()->parentWidget();
    const char* screenshots = std::getenv("ULVANE_SCREENSHOT_DIR");
    for (int layout : {0, 1, 2}) {
        inside(window).displayDialog(layout, false);
        if (layout == 2)
            inside(window).hiddenPrpgressBar(false);
        SCOPED_TRACE(layout);
        EXPECT_EQ(window.height(),
                  MainWindowTestAccess::layoutHeight(layout) + inside(window).chromeHeight());
        EXPECT_EQ(content->height(), MainWindowTestAccess::layoutHeight(layout));

        const QRect strip = inWindow(inside(window).touchBarStrip());
        EXPECT_TRUE(inside(window).touchBarStrip()->isVisible());
        // The strip takes the full width and the lowest pixels of the window, whatever the
        // layout's height.
        EXPECT_EQ(strip, QRect(0, window.height() - TouchBarStrip::stripHeight, window.width(),
                               TouchBarStrip::stripHeight));
        const QRect menuBar = inWindow(window.menuBar());
        EXPECT_TRUE(window.menuBar()->isVisible());

        const QWidget* parts[] = {
            inside(window).BannerLogo(),      inside(window).TBDeviceView(),   inside(window).DiskInfoView(),
            inside(window).FileListView(),    inside(window).CopyActionView(), inside(window).ProgressView(),
            inside(window).CopyRightsLabel(), inside(window).VerLabel(),       inside(window).HelpBtn()};
        int shown = 0;
        for (const QWidget* part : parts) {
            // Hidden parts are skipped, since their geometry may overlap without anything being
            // covered on screen.
            if (!part->isVisible())
                continue;
            ++shown;
            const QRect rect = inWindow(part);
            EXPECT_FALSE(rect.intersects(strip)) << part->objectName().toStdString();
            EXPECT_FALSE(rect.intersects(menuBar)) << part->objectName().toStdString();
            EXPECT_TRUE(inWindow(content).contains(rect)) << part->objectName().toStdString();
        }
        // Guards against a loop that passes because nothing was visible. Layout 0 has the logo,
        // the device panel and three footer parts, 5 in all; layout 1 adds the disk, file list and
        // action panels for 8; layout 2 adds progress for 9.
        EXPECT_EQ(shown, layout == 0 ? 5 : layout == 1 ? 8 : 9) << "the layout's parts are on show";
        // The strip's own buttons sit side by side inside it.
        std::vector<QRect> buttons;
        for (const QPushButton* button : inside(window).touchBarStrip()->findChildren<QPushButton*>()) {
            if (!button->isVisible())
                continue;
            EXPECT_TRUE(inside(window).touchBarStrip()->rect().contains(button->geometry()))
                << button->text().toStdString();
            // Each button is compared with those collected before it, so each pair is checked
            // once.
            for (const QRect& other : buttons)
                EXPECT_FALSE(other.intersects(button->geometry())) << button->text().toStdString();
            buttons.push_back(button->geometry());
        }
        EXPECT_EQ(buttons.size(), 4u) << "Duplicate, Help and the two series";
        if (screenshots) {
            EXPECT_TRUE(
                window.grab().save(QStringLiteral("%1/strip-layout-%2.png").arg(screenshots).arg(layout)));
        }
    }
}

TEST_F(MainWindowTouchBarTest, StripCopyButtonFollowsTheWindowsCopyButtonState) {
    TouchBarButton& state = *inside(window).theBarBtn_Copy();
    ASSERT_NE(stripCopyButton(), nullptr);
    EXPECT_EQ(stripCopyButton()->text(), "Duplicate");
    EXPECT_TRUE(stripCopyButton()->isEnabled());

    // Nothing is refreshed by hand after these calls: the strip's button has to follow the state
    // by itself.
    state.setTitle(QStringLiteral("Cancel"));
    state.setEnabled(false);
    EXPECT_EQ(stripCopyButton()->text(), "Cancel");
    EXPECT_FALSE(stripCopyButton()->isEnabled());

    state.setHidden(true);
    EXPECT_FALSE(stripCopyButton()->isVisible());
    // Fitting the row to a new width keeps a hidden button out.
    inside(window).touchBarStrip()->resize(window.width() - 1, TouchBarStrip::stripHeight);
    // The resize by one pixel makes the strip lay out its row again, which must not show the
    // hidden button.
    EXPECT_FALSE(stripCopyButton()->isVisible());

    // A bar made again shows the state as it is now.
    inside(window).touchBarStrip()->setTouchBar(inside(window).mainTouchBar()->makeTouchBar());
    EXPECT_EQ(stripCopyButton()->text(), "Cancel");
    EXPECT_FALSE(stripCopyButton()->isEnabled());
    EXPECT_FALSE(stripCopyButton()->isVisible());

    // Undoes the three changes on the newly made bar, which shows that its button is connected to
    // the state and did not just copy it once.
    state.setHidden(false);
    state.setEnabled(true);
    state.setTitle(QStringLiteral("Duplicate"));
    EXPECT_TRUE(stripCopyButton()->isVisible());
    EXPECT_TRUE(stripCopyButton()->isEnabled());
    EXPECT_EQ(stripCopyButton()->text(), "Duplicate");
}

TEST_F(MainWindowTouchBarTest, StripCopyButtonStartsLikeTheStartButtonOnlyWhileItIsShown) {
    // Layout 1 is needed because the action panel with the Start button is hidden in layout 0.
    inside(window).displayDialog(1, false);
    // Has to listen on the same event centre that the window was given, and before the first
    // click, as the counts below include each start from here on.
    EventRecorder starts(machine.center, {"ClickStartBtnFormActionView"});
    QPushButton* start = window.ActionViewCtrl()->StartBtn();

    // With the Start button hidden, neither the strip nor press() may post, even though the
    // strip's own button is still enabled.
    start->setHidden(true);
    QTest::mouseClick(stripCopyButton(), Qt::LeftButton);
    inside(window).theBarBtn_Copy()->press();
    EXPECT_TRUE(starts.posted.empty());

    start->setHidden(false);
    QTest::mouseClick(stripCopyButton(), Qt::LeftButton);
    // The count grows by one for each way of starting: strip 1, state 2, Start button 3. A jump by
    // two would mean that one click posts twice.
    EXPECT_EQ(starts.posted.size(), 1u);
    inside(window).theBarBtn_Copy()->press();
    EXPECT_EQ(starts.posted.size(), 2u);
    QTest::mouseClick(start, Qt::LeftButton);
    EXPECT_EQ(starts.posted.size(), 3u) << "the Start button posts the same event";

    // Disabled by a workflow: neither the strip nor the state starts anything.
    inside(window).theBarBtn_Copy()->setEnabled(false);
    QTest::mouseClick(stripCopyButton(), Qt::LeftButton);
    inside(window).theBarBtn_Copy()->press();
    // Still 3, so both ways are blocked while the Start button itself stays shown; the enabled
    // flag counts separately from its visibility.
    EXPECT_EQ(starts.posted.size(), 3u);

    UrlCatcher browser;
    // The Help button works independently of the copy button, which is still disabled at this
    // point.
    QTest::mouseClick(inside(window).mainTouchBar()->theBarBtn_Help(), Qt::LeftButton);
    ASSERT_EQ(browser.openedUrls().size(), 1);
    EXPECT_EQ(browser.openedUrls().front().toString().toStdString(), WebPages::webAddresses().productPage);
}
