#include "SleepInhibitor.h"

#include "BackgroundProcess.h"
#include "PrivateBus.h"
#include "TempDir.h"

#include <gtest/gtest.h>

using Record = DesktopStandIn::Record;

TEST(SleepInhibitorTest, TakesASleepIdleBlockLockHeldUntilReleased) {
    PrivateBus bus;
    DesktopStandIn logind(bus, DesktopStandIn::Service::login1);

    auto lock = SleepInhibitor::take(SleepInhibitor::runReason(3), bus.address());
    ASSERT_TRUE(lock) << lock.error();
    EXPECT_TRUE(lock->held());
    EXPECT_EQ(logind.waitForRecord("Inhibit"),
              (Record{"Inhibit", "sleep:idle", "Ulvane Tessaro", "Duplicating 3 files", "block"}));
    // A child process started meanwhile (the disk tools are) does not keep the lock after the release.
    BackgroundProcess child("/bin/sleep", {"60"});
    EXPECT_EQ(logind.records().size(), 1u) << "the lock is held";
    lock->release();
    EXPECT_FALSE(lock->held());
    EXPECT_EQ(logind.waitForRecord("Released"), (Record{"Released", "1"}));

    // The lock also ends with its object.
    {
        auto second = SleepInhibitor::take(SleepInhibitor::runReason(1), bus.address());
        ASSERT_TRUE(second) << second.error();
        // The 2 asks for the second Inhibit record, as the first lock left one too. Field 3 is the
        // reason, here in the singular.
        EXPECT_EQ(logind.waitForRecord("Inhibit", 2).value().at(3), "Duplicating 1 file");
    }
    EXPECT_EQ(logind.waitForRecord("Released", 2), (Record{"Released", "2"}));
}

TEST(SleepInhibitorTest, WithoutAnAnsweringLogindTheFailureSaysTheMachineMaySleep) {
    TempDir dir;
    PrivateBus emptyBus;
    PrivateBus silentBus;
    DesktopStandIn silent(silentBus, DesktopStandIn::Service::login1, DesktopStandIn::Answers::never);
    const struct {
        std::string address;
        std::string reason;
    } cases[] = {
        {"unix:path=" + (dir / "no-bus").string(), "no connection to the system bus"},
        {emptyBus.address(), "org.freedesktop.DBus.Error.ServiceUnknown"},
        {silentBus.address(), "no answer to Inhibit within 1000 ms"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        const auto lock = SleepInhibitor::take("Duplicating 2 files", c.address);
        ASSERT_FALSE(lock);
        EXPECT_TRUE(lock.error().starts_with("No lock against sleep from logind (" + c.reason))
            << lock.error();
        // The cause stands in brackets between a fixed start and a fixed end, so both ends are
        // checked and the middle may hold more detail.
        EXPECT_TRUE(lock.error().ends_with("): the machine may sleep during the run")) << lock.error();
        EXPECT_EQ(lock.error().find('\n'), std::string::npos) << "one line";
    }
    // The call did reach the silent service, so that failure comes from the wait for the answer
    // and not from the sending.
    EXPECT_EQ(silent.records(), (std::vector<Record>{{"Inhibit", "sleep:idle", "Ulvane Tessaro",
                                                      "Duplicating 2 files", "block"}}));
}
