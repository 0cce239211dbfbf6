#include "DesktopNotification.h"

#include "BuildSettings.h"
#include "PrivateBus.h"
#include "TempDir.h"

#include <gtest/gtest.h>

using Record = DesktopStandIn::Record;

TEST(DesktopNotificationTest, SendsSummaryAndBodyAsPlainText) {
    const std::string body = "Copied to \"<b>Alpha</b>\" & Beta.\nSee the log.";
    const struct {
        std::vector<std::string> capabilities;
        std::string bodySent;
    } cases[] = {
        {{"body"}, body},
        // A service that reads markup gets the characters that would be markup escaped.
        {{"body", "body-markup"}, "Copied to \"&lt;b&gt;Alpha&lt;/b&gt;\" &amp; Beta.\nSee the log."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.capabilities.size());
        // A bus of its own for each case, so a record left by the case before cannot satisfy
        // waitForRecord.
        PrivateBus bus;
        DesktopStandIn service(bus, DesktopStandIn::Service::notifications, DesktopStandIn::Answers::always,
                               c.capabilities);
        const Failure failure = DesktopNotification::send("File Copy Completed", body, bus.address());
        EXPECT_FALSE(failure) << *failure;
        EXPECT_EQ(service.waitForRecord("Notify"),
                  (Record{"Notify", "Ulvane Tessaro", "0", BuildSettings::appID, "File Copy Completed",
                          c.bodySent, BuildSettings::appID}));
    }
}

TEST(DesktopNotificationTest, WithoutAnAnsweringServiceNothingIsShownAndTheCallEnds) {
    TempDir dir;
    PrivateBus emptyBus;
    PrivateBus silentBus;
    DesktopStandIn silent(silentBus, DesktopStandIn::Service::notifications, DesktopStandIn::Answers::never);
    const struct {
        std::string address;
        std::string failure;
    } cases[] = {
        {"unix:path=" + (dir / "no-bus").string(), "no connection to the session bus"},
        {emptyBus.address(), "org.freedesktop.DBus.Error.ServiceUnknown"},
        {silentBus.address(), "no answer to GetCapabilities within "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failure);
        const Failure failure = DesktopNotification::send("File Copy Completed", "done", c.address);
        ASSERT_TRUE(failure);
        // Only the start is compared, since the rest of the text, such as the time waited, is not
        // fixed here.
        EXPECT_TRUE(failure->starts_with(c.failure)) << *failure;
    }
    // Notify must not be sent blind: without the capabilities the body's escaping cannot be
    // chosen.
    EXPECT_EQ(silent.records(), (std::vector<Record>{{"GetCapabilities"}}));
}
