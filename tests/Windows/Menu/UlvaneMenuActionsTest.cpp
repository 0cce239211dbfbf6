/*
 * Drives the menu actions with the outside world replaced: a local HTTP server takes the place of
 * the web host, UrlCatcher receives the pages that would go to a browser, and temporary folders
 * hold logs and settings. The fixture sets ULVANE_WEB_HOST before a test calls
 * WebPages::webAddresses(), so the addresses point at the local server. The tests then call an
 * action directly or trigger its menu item, and look at the window, the requests, the settings
 * file or the diagnostics that result.
 */
#include "Menu/UlvaneMenuActions.h"
#include "Help/WebPages.h"
#include "LogDataWindows/LogDataWindows.h"
#include "LogDataWindows/LogFileDataSource.h"
#include "VersionWindows/VersionWindow.h"

#include "AdditionSettings.h"
#include "DiagnosticsCapture.h"
#include "Qt/QtTestApp.h"
#include "Qt/TinyHttpServer.h"
#include "Qt/UrlCatcher.h"
#include "ScopedVariable.h"
#include "TempDir.h"

#include <cstdlib>

#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {
class UlvaneMenuActionsTest : public ::testing::Test {
protected:
    UlvaneMenuActionsTest() {
        ::setenv("ULVANE_WEB_HOST", server.baseUrl().toUtf8().constData(), 1);
        settings.documentsFolder = docs.path().string();
    }
    // The variable belongs to the whole process, so it is removed to keep the local address from
    // reaching later tests.
    ~UlvaneMenuActionsTest() override { ::unsetenv("ULVANE_WEB_HOST"); }

    // Declared first so that the application exists before the members below are built.
    QApplication& application = qtTestApp();
    TinyHttpServer server;
    TempDir docs;
    MachineSettings settings;
};
} // namespace

TEST_F(UlvaneMenuActionsTest, HostFromTheEnvironmentServesTheVersionCheck) {
    server.setResponse("/ts/version.txt", {200, "version:99.0\n"});
    UlvaneMenuActions actions(settings, WebPages::webAddresses(), "1.0.0");
    // The spy has to be connected before the check starts, or it could miss the signal.
    QSignalSpy finished(&actions.versionWindow(), &VersionWindow::checkFinished);
    actions.checkForUpdats();
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_EQ(server.requestedPaths(), QStringList{"/ts/version.txt"});
    EXPECT_TRUE(actions.versionWindow().isVisible());
    EXPECT_TRUE(actions.versionWindow().isHasNewVersion());
}

TEST_F(UlvaneMenuActionsTest, HowToUseOpensTheProductPage) {
    UrlCatcher browser;
    const auto addresses = WebPages::webAddresses();
    UlvaneMenuActions actions(settings, addresses, "1.0.0");
    actions.howToUse();
    ASSERT_EQ(browser.openedUrls().size(), 1);
    EXPECT_EQ(browser.openedUrls().first().toString().toStdString(), addresses.productPage);
    EXPECT_TRUE(WebPages::openProductPage(addresses));
    EXPECT_EQ(browser.openedUrls().size(), 2);

    DiagnosticsCapture diagnostics;
    // The space makes the host name invalid, so nothing is opened: the count stays at two and the
    // refusal is reported in the diagnostics.
    EXPECT_FALSE(WebPages::openAddress("http://bad host/"));
    EXPECT_EQ(browser.openedUrls().size(), 2);
    EXPECT_EQ(diagnostics.lines(), std::vector<std::string>{"Could not open the web page http://bad host/"});
}

TEST_F(UlvaneMenuActionsTest, LogWindowIsMadeOnceAndListsTheDocumentsFolder) {
    writeFile(docs / "20240101-090000-Log.txt", "[2024/01/01 09:00:00]: Finish !!!\n");
    UlvaneMenuActions actions(settings, WebPages::webAddresses(), "1.0.0");
    actions.showLogDataWindows();
    auto& window = actions.logDataWindow();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.LogDirPath(), docs.path().string());
    EXPECT_EQ(window.dataSource()->fileNameAt(0), "20240101-090000-Log.txt");
    window.close();
    actions.showLogDataWindows();
    // Closing the window only hides it. The same object comes back, so a reference taken earlier
    // stays valid.
    EXPECT_EQ(&actions.logDataWindow(), &window);
    EXPECT_TRUE(window.isVisible());
}

TEST_F(UlvaneMenuActionsTest, WriteHashManifestsIsAFileItemKeptInTheAdditionsFile) {
    TempDir config;
    // Set before defaultFile() is asked for the path, so that the choice is written to the
    // temporary folder and the user's own settings are left alone.
    ScopedVariable xdg("XDG_CONFIG_HOME", config.path().c_str());
    const auto file = AdditionSettings::defaultFile();
    // A gtest ASSERT cannot be used in a function that returns a value, so the lambda only records
    // the failure and the callers stop on null themselves.
    const auto itemOf = [](QMenuBar& bar) {
        QAction* item = bar.findChild<QAction*>(QStringLiteral("WriteHashManifestsAction"));
        EXPECT_NE(item, nullptr);
        return item;
    };
    {
        // The actions and the menu bar live only in this block. Nothing but the settings file
        // carries the choice over to the next one.
        UlvaneMenuActions actions(settings, WebPages::webAddresses(), "1.0.0");
        QMenuBar bar;
        actions.installMenus(bar);
        QAction* item = itemOf(bar);
        ASSERT_NE(item, nullptr);
        const auto* menu = qobject_cast<QMenu*>(item->parent());
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->title(), QStringLiteral("&File"));
        EXPECT_EQ(item->text(), QStringLiteral("Write Hash Manifests"));
        EXPECT_TRUE(item->isCheckable());
        EXPECT_FALSE(item->isChecked());
        EXPECT_FALSE(std::filesystem::exists(file)) << "nothing is written until the user chooses";
        item->trigger();
        EXPECT_TRUE(item->isChecked());
        // A new AdditionSettings is made from the file, so this reads what was stored and not what
        // the menu remembers.
        EXPECT_TRUE(AdditionSettings(file).writeHashManifests());
    }
    {
        // The next start shows the choice, and a second choice turns it off again.
        UlvaneMenuActions actions(settings, WebPages::webAddresses(), "1.0.0");
        QMenuBar bar;
        actions.installMenus(bar);
        QAction* item = itemOf(bar);
        ASSERT_NE(item, nullptr);
        EXPECT_TRUE(item->isChecked());
        item->trigger();
        EXPECT_FALSE(item->isChecked());
        EXPECT_FALSE(AdditionSettings(file).writeHashManifests());
    }
}

TEST_F(UlvaneMenuActionsTest, WriteHashManifestsThatCannotBeKeptGoesBackAndSaysWhy) {
    TempDir config;
    // The program's settings folder is taken by a file: nothing can be written there.
    writeFile(config / "ulvane-tessaro", "");
    ScopedVariable xdg("XDG_CONFIG_HOME", config.path().c_str());
    UlvaneMenuActions actions(settings, WebPages::webAddresses(), "1.0.0");
    QMenuBar bar;
    actions.installMenus(bar);
    QAction* item = bar.findChild<QAction*>(QStringLiteral("WriteHashManifestsAction"));
    ASSERT_NE(item, nullptr);
    // Started after the menus are installed, so that only messages caused by the trigger are
    // counted.
    DiagnosticsCapture diagnostics;
    item->trigger();
    // Triggering a checkable item checks it first, so the handler has to uncheck it again once
    // saving has failed.
    EXPECT_FALSE(item->isChecked());
    // One message for one attempt: setting the item back must not report a second failure.
    EXPECT_EQ(diagnostics.lines().size(), 1u);
}
