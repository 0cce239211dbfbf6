// A run on the window keeps the machine awake from its start to its end, and tells the desktop that it
// ended when the window is not active: stand-ins of logind and of the notification service on private
// buses see the calls.

#include "WorkflowFixture.h"

#include <algorithm>

#include <QLabel>

#include "BuildSettings.h"
#include "DiagnosticsCapture.h"
#include "PrivateBus.h"

namespace {
using Record = DesktopStandIn::Record;

class MainWindowUnattendedTest : public WorkflowTest {
protected:
    void SetUp() override {
        WorkflowTest::SetUp();
        machine->buses = {systemBus.address(), sessionBus.address()};
    }

    // Slot-D gets a volume, so that no blank disk asks for an erase first.
    void startOnMedia() {
        worldTool({"eraseDisk", "JHFS+", "Delta", "/dev/disk7"});
        start();
        pickEnclosure(1);
        settleCount();
    }

    std::string runReason() const {
        return "Duplicating " + std::to_string(window->filelistViewCtrl()->totalFiles()) + " files";
    }

    // Makes another window the active one, as when the user has turned to another program.
    void turnAway(QWidget& elsewhere) {
        elsewhere.show();
        elsewhere.activateWindow();
        ASSERT_TRUE(
            processEventsUntil([&] { return elsewhere.isActiveWindow() && !window->isActiveWindow(); }));
    }

    // Runs an erase that the world's disk utility refuses (a name another volume is mounted under),
    // answering its question at the window or, given another window, from there; gives the failure's text.
    QString failAnErase(QWidget* elsewhere) {
        trimMedia();
        start();
        pickEnclosure(1);
        settleCount();
        // Slot-D is blank, so the erase box is ticked by itself.
        EXPECT_TRUE(window->ActionViewCtrl()->EraseDiskCheckBox()->isChecked());
        window->ActionViewCtrl()->FormatTypeComboBox()->setCurrentText(QStringLiteral("APFS"));
        disk().SlotCVolume()->setText(QStringLiteral("Travel"));
        clickStart();
        QMessageBox* question = waitForAlert(window.get());
        EXPECT_TRUE(question);
        if (elsewhere)
            turnAway(*elsewhere);
        else
            EXPECT_TRUE(processEventsUntil([&] { return question && question->isActiveWindow(); }));
        answerAlert(QStringLiteral("Erase Destination Disks"), QStringLiteral("OK"));
        QString text;
        answerAlert(QStringLiteral("Erase Failed"), QStringLiteral("OK"), &text);
        expectIdle();
        return text;
    }

    static std::size_t count(const std::vector<Record>& records, const std::string& name) {
        return static_cast<std::size_t>(std::count_if(records.begin(), records.end(),
                                                      [&](const Record& r) { return r.front() == name; }));
    }

    PrivateBus systemBus;
    PrivateBus sessionBus;
};
} // namespace

TEST_F(MainWindowUnattendedTest, EachRunHoldsALockToItsEndAndTellsTheDesktopWhenTheWindowIsNotActive) {
    DesktopStandIn logind(systemBus, DesktopStandIn::Service::login1);
    DesktopStandIn notifications(sessionBus, DesktopStandIn::Service::notifications);
    trimMedia();
    startOnMedia();
    ASSERT_TRUE(processEventsUntil([&] { return window->isActiveWindow(); }));

    // At the window: the alert alone says the run ended.
    clickStart();
    EXPECT_EQ(logind.waitForRecord("Inhibit"),
              (Record{"Inhibit", "sleep:idle", "Ulvane Tessaro", runReason(), "block"}));
    QString text;
    answerAlert(QStringLiteral("File Copy Completed"), QStringLiteral("Done"), &text);
    EXPECT_EQ(text, "All files have been copied successfully.");
    EXPECT_TRUE(logind.waitForRecord("Released"));
    EXPECT_EQ(count(notifications.records(), "Notify"), 0u) << "sent before the alert opens, if at all";

    // Turned away: the desktop is told, with the alert's title and text.
    QWidget elsewhere;
    turnAway(elsewhere);
    clickStart();
    EXPECT_TRUE(logind.waitForRecord("Inhibit", 2));
    ASSERT_TRUE(waitForAlert(window.get()));
    EXPECT_EQ(notifications.waitForRecord("Notify"),
              (Record{"Notify", "Ulvane Tessaro", "0", BuildSettings::appID, "File Copy Completed",
                      "All files have been copied successfully.", BuildSettings::appID}));
    EXPECT_TRUE(logind.waitForRecord("Released", 2));
    answerAlert(QStringLiteral("File Copy Completed"), QStringLiteral("Done"));
    expectIdle();
}

TEST_F(MainWindowUnattendedTest, ACancelledRunReleasesItsLock) {
    DesktopStandIn logind(systemBus, DesktopStandIn::Service::login1);
    trimMedia();
    {
        std::ofstream big(volume("Media") / "Video" / "big.mov", std::ios::binary);
        big.seekp((std::streamoff{1} << 30) - 1);
        big.put('x');
    }
    startOnMedia();
    clickStart();
    answerAlert(QStringLiteral("Insufficient Disk Space"), QStringLiteral("OK"));
    const QString bigFile =
        QString::fromStdString("Duplicating " + (volume("Media") / "Video" / "big.mov").string());
    ASSERT_TRUE(processEventsUntil([&] { return inside(*window).messageText()->text() == bigFile; }));
    ASSERT_TRUE(window->fileCopy()->isCopyThreadRunning()) << "the run ended before it could be cancelled";
    EXPECT_EQ(logind.records(),
              (std::vector<Record>{{"Inhibit", "sleep:idle", "Ulvane Tessaro", runReason(), "block"}}))
        << "the lock is held during the run";

    clickStart();
    expectIdle();
    EXPECT_EQ(logind.waitForRecord("Released"), (Record{"Released", "1"}));
}

TEST_F(MainWindowUnattendedTest, AFailedEraseAtTheWindowReleasesTheLockAndIsNotNotified) {
    DesktopStandIn logind(systemBus, DesktopStandIn::Service::login1);
    DesktopStandIn notifications(sessionBus, DesktopStandIn::Service::notifications);
    failAnErase(nullptr);
    EXPECT_TRUE(logind.waitForRecord("Released"));
    EXPECT_EQ(count(notifications.records(), "Notify"), 0u) << "the answered question is still the window's";
}

TEST_F(MainWindowUnattendedTest, AFailedEraseIsToldToWhoeverTurnedAway) {
    DesktopStandIn logind(systemBus, DesktopStandIn::Service::login1);
    DesktopStandIn notifications(sessionBus, DesktopStandIn::Service::notifications);
    QWidget elsewhere;
    const QString text = failAnErase(&elsewhere);
    EXPECT_TRUE(logind.waitForRecord("Released"));
    const auto records = notifications.records();
    ASSERT_EQ(count(records, "Notify"), 1u);
    EXPECT_EQ(records.back().at(4), "Erase Failed");
    EXPECT_EQ(records.back().at(5), text.toStdString());
}

TEST_F(MainWindowUnattendedTest, WithoutTheServicesTheRunGoesOnWithOneDiagnosticLine) {
    // The buses answer, but nothing on them is logind or a notification service.
    DiagnosticsCapture diagnostics;
    trimMedia();
    startOnMedia();
    QWidget elsewhere;
    turnAway(elsewhere);
    clickStart();
    QString text;
    answerAlert(QStringLiteral("File Copy Completed"), QStringLiteral("Done"), &text);
    EXPECT_EQ(text, "All files have been copied successfully.");
    for (const char* destination : {"Alpha", "Beta", "Delta"})
        expectCopies(volume("Media"), volume(destination));
    const auto lines = diagnostics.lines();
    const auto about = [&](const std::string& part) {
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& line) { return line.find(part) != std::string::npos; });
    };
    EXPECT_EQ(about("No lock against sleep from logind (org.freedesktop.DBus.Error.ServiceUnknown"), 1);
    EXPECT_EQ(about("Notifications"), 0) << "no notification service is not an error";
}
