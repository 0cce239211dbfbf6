/*
 * Starts the whole application delegate over an empty world folder and drives it through its menu
 * actions and mouse clicks. launch() opens the machine, puts one finished log in its documents
 * folder and hands the machine to the delegate; the tests then inspect the windows that the
 * delegate gives out. Web requests go to a local server named by an environment variable, which
 * has to be set before the delegate exists. The two tests cover the edition without a banner and
 * the one with it.
 */
#include "UlvaneAppDelegate.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>

#include "Corvaline_MainWindows/Corvaline.h"
#include "Help/WebPages.h"
#include "LogDataWindows/LogDataWindows.h"
#include "LogDataWindows/LogFileDataSource.h"
#include "Machine.h"
#include "Menu/UlvaneMenuActions.h"
#include "Qt/MainWindowTestAccess.h"
#include "Qt/QtTestApp.h"
#include "Qt/TestMachine.h"
#include "Qt/TinyHttpServer.h"
#include "Qt/UrlCatcher.h"
#include "TempDir.h"
#include "TouchBar/TouchBarStrip.h"
#include "Ulvane_MainWindows/MainWindow.h"
#include "VersionWindows/VersionWindow.h"

namespace {

// The world watcher also follows the volumes folder.
std::filesystem::path withVolumesFolder(const std::filesystem::path& world) {
    // An existing folder is no error here. The path is handed back so that the call fits in the
    // initializer of the fixture's world member.
    std::filesystem::create_directories(world / "Volumes");
    return world;
}

class UlvaneAppDelegateTest : public ::testing::Test {
protected:
    // The server member is already built when this body runs, so its address is known. setenv
    // copies the text, so the temporary byte array may go at the end of the statement.
    UlvaneAppDelegateTest() { ::setenv("ULVANE_WEB_HOST", server.baseUrl().toUtf8().constData(), 1); }
    // The environment belongs to the whole process: left set, it would point later tests at a
    // server that is gone.
    ~UlvaneAppDelegateTest() override { ::unsetenv("ULVANE_WEB_HOST"); }

    std::unique_ptr<UlvaneAppDelegate> launch(const std::string& edition) {
        Result<std::unique_ptr<Machine>> machine = Machine::openWorld(world);
        EXPECT_TRUE(machine) << (machine ? "" : machine.error());
        // Read now, because the machine is moved into the delegate below.
        documents = machine.value()->settings().documentsFolder;
        std::filesystem::create_directories(documents);
        writeFile(std::filesystem::path(documents) / "20240101-090000-Log.txt",
                  "[2024/01/01 09:00:00]: Finish !!!\n");
        auto delegate = std::make_unique<UlvaneAppDelegate>(edition, std::move(machine.value()));
        delegate->applicationDidFinishLaunching();
        return delegate;
    }

    // Gives null when no action under the menu bar has that object name, so callers assert on the
    // result before they trigger it.
    static QAction* menuAction(MainWindow& window, const char* name) {
        return window.menuBar()->findChild<QAction*>(QLatin1String(name));
    }

    // Members are built in this order: the application before the server, and the temporary folder
    // before the world inside it.
    QApplication& app = qtTestApp();
    TinyHttpServer server;
    TempDir dir;
    std::filesystem::path world = withVolumesFolder(buildEmptyWorld(dir / "world"));
    std::string documents;
};

} // namespace

TEST_F(UlvaneAppDelegateTest, MenuCommandsReachTheLogBrowserTheVersionCheckAndHelp) {
    auto delegate = launch("Ulvane");
    MainWindow& window = delegate->mainWindow();
    EXPECT_EQ(delegate->bannerWindow(), nullptr) << "no banner in the first edition";
    EXPECT_TRUE(inside(window).UIVer()->isHidden());
    QStringList menus;
    for (const QAction* menu : window.menuBar()->actions())
        menus << menu->text();
    EXPECT_EQ(menus, (QStringList{"&File", "&Window", "&Help"}));
    ASSERT_NE(menuAction(window, "QuitAction"), nullptr);
    EXPECT_EQ(menuAction(window, "QuitAction")->shortcut(), QKeySequence(QKeySequence::Quit));
    // The menu bar sits above the layout's content, which keeps its height.
    EXPECT_GT(inside(window).chromeHeight(), TouchBarStrip::stripHeight);
    EXPECT_EQ(inside(window).BannerLogo()->parentWidget()->height(), MainWindow::kChooserHeight);
    EXPECT_EQ(window.height(), MainWindow::kChooserHeight + inside(window).chromeHeight());

    QAction* logs = menuAction(window, "ShowLogDataWindowsAction");
    ASSERT_NE(logs, nullptr);
    logs->trigger();
    LogDataWindows& browser = delegate->menuActions().logDataWindow();
    EXPECT_TRUE(browser.isVisible());
    EXPECT_EQ(browser.LogDirPath(), documents);
    // The single row is the log that launch() wrote, so starting the program has added none of its
    // own.
    ASSERT_EQ(browser.dataSource()->rowCount(), 1);
    EXPECT_EQ(browser.dataSource()->fileNameAt(0), "20240101-090000-Log.txt");
    EXPECT_NE(browser.touchBarStrip(), nullptr);
    EXPECT_TRUE(browser.touchBarStrip()->isVisible());

    server.setResponse("/ts/version.txt", {200, "version:99.0\n"});
    QAction* updates = menuAction(window, "CheckForUpdatsAction");
    ASSERT_NE(updates, nullptr);
    // The spy is connected before the trigger so that the signal can't be missed. The wait ends
    // with the signal, or fails after 10,000 ms.
    QSignalSpy finished(&delegate->menuActions().versionWindow(), &VersionWindow::checkFinished);
    updates->trigger();
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_EQ(server.requestedPaths(), QStringList{"/ts/version.txt"});
    EXPECT_TRUE(delegate->menuActions().versionWindow().isVisible());
    EXPECT_TRUE(delegate->menuActions().versionWindow().isHasNewVersion());

    UrlCatcher catcher;
    QAction* howTo = menuAction(window, "HowToUseAction");
    ASSERT_NE(howTo, nullptr);
    howTo->trigger();
    ASSERT_EQ(catcher.openedUrls().size(), 1);
    EXPECT_EQ(catcher.openedUrls().front().toString().toStdString(), WebPages::webAddresses().productPage);
}

TEST_F(UlvaneAppDelegateTest, TheSecondEditionGreetsWithItsBanner) {
    auto delegate = launch("Corvaline");
    EXPECT_EQ(inside(delegate->mainWindow()).UIVer()->text(), "for Corvaline");
    EXPECT_FALSE(inside(delegate->mainWindow()).UIVer()->isHidden());
    Corvaline* banner = delegate->bannerWindow();
    ASSERT_NE(banner, nullptr);
    EXPECT_TRUE(banner->isVisible());
    // Qt quits once the last visible window with this attribute closes. Without it, a banner still
    // open can't keep the program running.
    EXPECT_FALSE(banner->testAttribute(Qt::WA_QuitOnClose))
        << "closing the main window still ends the program";
    QTest::mouseClick(banner, Qt::LeftButton);
    EXPECT_FALSE(banner->isVisible());
    EXPECT_TRUE(delegate->mainWindow().isVisible());
}
