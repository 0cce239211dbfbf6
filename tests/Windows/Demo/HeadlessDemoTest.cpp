/*
 * Runs the demo inside the test process on a real main window over a demo world, and waits for its
 * callback to report the result. The window has to be shown and started before the demo is made,
 * since the demo works on that window. Pictures and copied files are checked after the report has
 * come in.
 */
#include "Demo/HeadlessDemo.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include <QImage>

#include "Qt/QtTestApp.h"
#include "Qt/TestMachine.h"
#include "TempDir.h"
#include "WorldFixture.h"

TEST(HeadlessDemoTest, RunsOneDuplicationAndSavesItsPictures) {
    qtTestApp();
    TempDir dir;
    TestMachine machine(buildDemoWorld(dir / "world", "ada"));
    MainWindow window(machine.services());
    window.show();
    window.setUIVersion(QStringLiteral("Ulvane"));
    window.startMainWindow();

    // Empty means no report yet, which a plain bool could not tell from a reported failure.
    std::optional<bool> succeeded;
    QString report;
    const QString shots = QString::fromStdString((dir / "shots").string());
    HeadlessDemo demo(window, shots, [&](bool ok, const QString& text) {
        succeeded = ok;
        report = text;
    });
    // Asserted because the next line reads the optional, which must hold a value by then.
    ASSERT_TRUE(processEventsUntil([&] { return succeeded.has_value(); }, std::chrono::seconds(60)));
    EXPECT_TRUE(*succeeded) << report.toStdString();
    EXPECT_TRUE(report.contains("All files have been copied successfully.")) << report.toStdString();
    EXPECT_TRUE(report.contains(QString::fromStdString(machine.settings.volumesRoot + "/Alpha")));
    EXPECT_FALSE(report.contains("/Beta")) << "Beta was too small and left out";
    for (const char* picture : {"/progress.png", "/closing-alert.png"}) {
        const QImage image(shots + QLatin1String(picture));
        EXPECT_FALSE(image.isNull()) << picture;
    }
    EXPECT_TRUE(std::filesystem::exists(dir / "world" / "Volumes" / "Untitled" / "Video" / "clip-1.mov"));
}
