/*
 * Shows the banner window both as a started window and as a splash, and checks its texts, the help
 * button and the ways it closes. The tests share a fixture that builds a new window for each of
 * them with the version 1.4.2.
 */
#include "Corvaline_MainWindows/Corvaline.h"

#include "Qt/QtTestApp.h"
#include "Qt/UrlCatcher.h"

#include "BuildSettings.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {
class CorvalineTest : public ::testing::Test {
protected:
    // Declared first because members are built in this order and a widget needs the QApplication
    // to exist.
    QApplication& application = qtTestApp();
    WebAddresses addresses = WebAddresses::fromBuildSettings(std::nullopt);
    Corvaline window{addresses, "1.4.2"};
};
} // namespace

TEST_F(CorvalineTest, StartFillsBannerCopyrightVersionAndHelpButton) {
    window.startWindow();
    ASSERT_NE(window.BannerLogo()->pixmap().isNull(), true) << "banner image resource";
    EXPECT_EQ(window.CopyRightText()->text(), QString::fromUtf8(BuildSettings::copyright));
    // Qt counts y from the top, so both the 17 pixels of distance and the button's height of 25
    // are taken off the window height.
    EXPECT_EQ(window.VersionText()->text(), "Version : 1.4.2");
    // (580, 17) from the bottom left of the window, 25 x 25.
    EXPECT_EQ(window.HelpBtn()->geometry(), QRect(580, Corvaline::windowHeight - 17 - 25, 25, 25));

    UrlCatcher browser;
    QTest::mouseClick(window.HelpBtn(), Qt::LeftButton);
    ASSERT_EQ(browser.openedUrls().size(), 1);
    EXPECT_EQ(browser.openedUrls().first().toString().toStdString(), addresses.productPage);
}

TEST_F(CorvalineTest, SplashClosesByItselfOrOnAClick) {
    window.showAsSplash(std::chrono::milliseconds(50));
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.VersionText()->text(), "Version : 1.4.2");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window.isVisible(); }, 5000));

    // An hour cannot run out within the test, so a close seen here comes from the click and not
    // from the timer.
    window.showAsSplash(std::chrono::hours(1));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::mouseClick(window.BannerLogo(), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window.isVisible(); }, 5000));
}
