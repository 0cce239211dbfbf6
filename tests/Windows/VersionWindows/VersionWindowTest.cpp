/*
 * Drives the version window against HTTP servers run by the test itself, from well-formed answers
 * to errors, silence and endless bodies. A test sets the server's answer, builds a window on that
 * server's address and starts checkVersion, which returns while the fetch is still under way. The
 * checkFinished signal ends the check and carries whether the window was shown; only then are
 * labels, flags and captured diagnostic lines compared. The last test needs no server, as it calls
 * only the static link builder.
 */
#include "VersionWindows/VersionWindow.h"

#include "DiagnosticsCapture.h"
#include "FloodingHttpServer.h"
#include "PeakResidentMemory.h"
#include "Qt/QtTestApp.h"
#include "Qt/TinyHttpServer.h"
#include "Qt/UrlCatcher.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {
const char* const versionPath = "/ts/version.txt";

class VersionWindowTest : public ::testing::Test {
protected:
    WebAddresses addresses() const { return WebAddresses::fromBuildSettings(server.baseUrl().toStdString()); }

    // Runs one check to its end; returns whether the window was shown.
    static bool runCheck(VersionWindow& window) {
        // The spy must exist before the check starts, and its wait counts only signals that arrive
        // during the wait, so this relies on checkFinished coming after checkVersion has returned.
        // The 10 seconds are far above the 300 and 500 ms limits that tests give the window.
        QSignalSpy finished(&window, &VersionWindow::checkFinished);
        window.checkVersion();
        EXPECT_TRUE(finished.wait(10000));
        // After a wait that ran out the list is empty, and first() must not be called on it.
        return !finished.isEmpty() && finished.first().first().toBool();
    }

    // The application comes first: the server's socket needs its event loop.
    QApplication& application = qtTestApp();
    TinyHttpServer server;
};
} // namespace

TEST_F(VersionWindowTest, ComparesTheOwnVersionWithTheFileOnTheHost) {
    struct Case {
        const char* own;
        QByteArray body;
        bool shown;
        bool newer;
    };
    // Version parts compare as numbers: 1.10 is newer than 1.2 and 1.9 is not newer than 1.10,
    // where a text comparison would say the opposite both times. Blanks around the number and
    // anything after a second colon are ignored, so "1.3:beta" equals 1.3. An empty body, one
    // without a colon and one with a byte that is not valid UTF-8 show no window.
    const Case cases[] = {
        {"1.2", "version:1.10", true, true},     {"1.10", "version:1.9", true, false},
        {"1.2", "version: 1.2\n", true, false},  {"1.3", "version:1.3:beta", true, false},
        {"1.2", "version:1.3:beta", true, true}, {"1.2", "", false, false},
        {"1.2", "version 1.5", false, false},    {"1.2", "version:1.\xff", false, false},
    };
    const auto productPage = QString::fromStdString(addresses().productPage);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.own) + " against \"" + c.body.toStdString() + "\"");
        server.setResponse(versionPath, {200, c.body});
        VersionWindow window(addresses(), c.own);
        DiagnosticsCapture diagnostics;
        EXPECT_EQ(runCheck(window), c.shown);
        EXPECT_EQ(window.isVisible(), c.shown);
        EXPECT_EQ(window.isHasNewVersion(), c.newer);
        // This holds for the unusable bodies too: they add no error line, unlike a failed fetch.
        EXPECT_EQ(diagnostics.lines(), std::vector<std::string>{"nowVersion:[" + std::string(c.own) + "]"});
        if (!c.shown)
            continue;
        if (c.newer) {
            EXPECT_EQ(window.verMsg1()->text(), "A new version is available for download at");
            EXPECT_EQ(window.verMsg3()->text(),
                      VersionWindow::hyperlinkFromString(productPage, QUrl(productPage)));
        } else {
            EXPECT_EQ(window.verMsg1()->text(), "You are running the most current version of");
            EXPECT_EQ(window.verMsg3()->text(), "Ulvane Tessaro");
        }
    }
    // The server is shared by the cases, so the total proves one request for each check.
    EXPECT_EQ(server.requestedPaths().size(), static_cast<qsizetype>(std::size(cases)));
    EXPECT_EQ(server.requestedPaths().first(), versionPath);
}

TEST_F(VersionWindowTest, FailedFetchShowsNothingAndLogsTheError) {
    // Each body announces 9.9, which would count as newer than 1.2 if it were read. The first two
    // must fail by status alone; the third has a good status and a good first line, but its 12
    // bytes plus the padding exceed the limit by 13.
    const TinyHttpServer::Response failures[] = {
        {404, "version:9.9"},
        {500, "version:9.9"},
        {200, "version:9.9\n" + QByteArray(VersionWindow::maximumBodySize + 1, ' ')},
    };
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.status);
        server.setResponse(versionPath, failure);
        VersionWindow window(addresses(), "1.2");
        DiagnosticsCapture diagnostics;
        EXPECT_FALSE(runCheck(window));
        EXPECT_FALSE(window.isVisible());
        EXPECT_FALSE(window.isHasNewVersion());
        const auto lines = diagnostics.lines();
        // An assertion that stops the test, because the lines are indexed next.
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], "nowVersion:[1.2]");
        // Only the prefix is compared, since the causes differ from case to case.
        EXPECT_TRUE(lines[1].starts_with("error:")) << lines[1];
    }
}

TEST_F(VersionWindowTest, SilentHostTimesOutWhileTheProgramKeepsRunning) {
    server.setResponse(versionPath, {200, "", true});
    VersionWindow window(addresses(), "1.2", std::chrono::milliseconds(300));
    DiagnosticsCapture diagnostics;
    // runCheck is not used here, because isChecking has to be read between the start and the
    // signal.
    QSignalSpy finished(&window, &VersionWindow::checkFinished);
    window.checkVersion();
    EXPECT_TRUE(window.isChecking()) << "checkVersion returns while the fetch waits";
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_FALSE(finished.first().first().toBool());
    EXPECT_FALSE(window.isVisible());
    ASSERT_EQ(diagnostics.lines().size(), 2u);
    EXPECT_TRUE(diagnostics.lines()[1].starts_with("error:"));
}

TEST_F(VersionWindowTest, HostDrippingBytesIsStoppedByTheOverallDeadline) {
    server.setResponse(versionPath, {200, "", false, std::chrono::milliseconds(50)});
    // The host's 50 ms step is far below this limit, so a timeout that restarted with each
    // arriving byte would not end the check. Only a limit on the whole fetch does.
    VersionWindow window(addresses(), "1.2", std::chrono::milliseconds(300));
    DiagnosticsCapture diagnostics;

    EXPECT_FALSE(runCheck(window));
    EXPECT_FALSE(window.isChecking());
    EXPECT_FALSE(window.isVisible());
}

TEST_F(VersionWindowTest, AnswerWithoutEndIsAbandonedHoldingLittle) {
    // A version file is a few bytes; whatever the host sends, the check holds no more than a few MiB.
    const std::string tooLarge = "error:the version file is larger than 65536 bytes";
    // The first two answers are cut off by size, the last by the 500 ms limit, and the error text
    // tells which of the two ended the check.
    const std::pair<FloodingHttpServer::Answer, std::string> cases[] = {
        {FloodingHttpServer::Answer::endlessChunks, tooLarge},
        {FloodingHttpServer::Answer::gibibyteBody, tooLarge},
        {FloodingHttpServer::Answer::slowDrip, "error:Operation canceled"},
    };
    for (const auto& [answer, error] : cases) {
        SCOPED_TRACE(error);
        FloodingHttpServer host(answer);
        VersionWindow window(WebAddresses::fromBuildSettings(host.baseUrl()), "1.2",
                             std::chrono::milliseconds(500));
        DiagnosticsCapture diagnostics;
        // Created after the host and the window, so that their setup comes before the measurement.
        // Growth must stay under 16 MiB, which a check that kept the whole gibibyte body could not
        // meet.
        const PeakResidentMemory memory;

        EXPECT_FALSE(runCheck(window));
        // ThreadSanitizer takes memory of its own for each thread the check starts: not the answer's.
#if !defined(__SANITIZE_THREAD__)
        EXPECT_LT(memory.growthBytes(), std::uint64_t{16} << 20)
            << "resting " << memory.restingBytes() << " bytes, " << host.bytesSent() << " bytes sent";
#endif
        EXPECT_FALSE(window.isVisible());
        EXPECT_FALSE(window.isChecking());
        // A check that was cut off is not tried again.
        EXPECT_EQ(host.requestCount(), 1);
        EXPECT_EQ(diagnostics.lines(), (std::vector<std::string>{"nowVersion:[1.2]", error}));
    }
}

TEST_F(VersionWindowTest, RequestBypassesCaches) {
    server.setResponse(versionPath, {200, "version:1.0"});
    VersionWindow window(addresses(), "1.0");
    // An equal version still opens the window, so the check returns true although there is nothing
    // new.
    ASSERT_TRUE(runCheck(window));
    const auto& headers = server.requestHeaders().first();
    EXPECT_TRUE(headers.value("cache-control").contains("no-cache"))
        << headers.value("cache-control").toStdString();
}

TEST_F(VersionWindowTest, LaterCheckRefreshesTheMessage) {
    server.setResponse(versionPath, {200, "version:1.2"});
    VersionWindow window(addresses(), "1.2");
    ASSERT_TRUE(runCheck(window));
    EXPECT_EQ(window.verMsg3()->text(), "Ulvane Tessaro");

    // The same window is checked again while still open, so the labels of the first answer must be
    // replaced, not just filled in once.
    server.setResponse(versionPath, {200, "version:1.3"});
    ASSERT_TRUE(runCheck(window));
    EXPECT_TRUE(window.isHasNewVersion());
    EXPECT_EQ(window.verMsg1()->text(), "A new version is available for download at");

    QTest::mouseClick(window.okButton(), Qt::LeftButton);
    EXPECT_FALSE(window.isVisible());
}

TEST_F(VersionWindowTest, LinkOpensTheProductPage) {
    server.setResponse(versionPath, {200, "version:2.0"});
    VersionWindow window(addresses(), "1.0");
    ASSERT_TRUE(runCheck(window));
    // The click below goes to a position inside the label, so the window has to be on screen
    // first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* link = window.verMsg3();
    EXPECT_EQ(link->textFormat(), Qt::RichText);
    EXPECT_TRUE(link->textInteractionFlags() & Qt::LinksAccessibleByMouse);
    EXPECT_TRUE(link->text().contains("color: blue"));
    EXPECT_TRUE(link->text().contains("underline"));

    // Must be in place before the click, as it is what records the opened address.
    UrlCatcher browser;
    QTest::mouseClick(link, Qt::LeftButton, {}, link->rect().center());
    // The address may arrive after the click has returned, so the test waits for it up to 5
    // seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !browser.openedUrls().isEmpty(); }, 5000));
    EXPECT_EQ(browser.openedUrls().first().toString().toStdString(), addresses().productPage);
}

TEST(VersionWindowLink, TextAndAddressAreEscaped) {
    const auto html = VersionWindow::hyperlinkFromString("a<b>&c", QUrl("http://h.example/p?x=1&y=\"2\""));
    EXPECT_TRUE(html.contains("a&lt;b&gt;&amp;c")) << html.toStdString();
    // A bare quote in the address would end the link's attribute early. Any form of escaping
    // passes, as only the raw "2" in quotes is ruled out.
    EXPECT_FALSE(html.contains("\"2\"")) << html.toStdString();
}
