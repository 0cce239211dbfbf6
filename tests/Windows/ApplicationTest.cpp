/*
 * Runs the built ulvane-tessaro program as a child process and judges it from outside, by its exit
 * code, its two output streams and the files it leaves behind. runProgram does the launching for
 * all the tests and hands back QStrings. The command line tests look at exit codes and messages.
 * The last two tests build a demo world in a temporary folder and pass its path to the program,
 * one to read the scan's JSON and one to check a whole headless copy.
 */
#include <gtest/gtest.h>

#include "BuildSettings.h"
#include "ChildProcess.h"
#include "Qt/QtTestApp.h"
#include "TempDir.h"
#include "WorldFixture.h"

#include <QImage>

namespace {

struct ProgramRun {
    int exitCode;
    QString out;
    QString err;
};

ProgramRun runProgram(const QStringList& arguments) {
    std::vector<std::string> list;
    for (const QString& argument : arguments)
        list.push_back(argument.toStdString());
    // The path is joined at compile time from ULVANE_BIN_DIR, so the program has to be built into
    // that folder before these tests run.
    const ChildProcessResult run = runChildProcess(ULVANE_BIN_DIR "/ulvane-tessaro", list);
    return ProgramRun{run.exitStatus, QString::fromStdString(run.output),
                      QString::fromStdString(run.errorOutput)};
}

} // namespace

TEST(ApplicationTest, HelpAndVersionAnswerWithoutAWindow) {
    qtTestApp();
    const ProgramRun version = runProgram({QStringLiteral("--version")});
    EXPECT_EQ(version.exitCode, 0);
    // The whole output is compared, so a stray line before or after the version fails the test.
    EXPECT_EQ(version.out, QStringLiteral("%1 %2\n").arg(BuildSettings::productName, BuildSettings::version));
    for (const QString& help : {QStringLiteral("--help"), QStringLiteral("-h")}) {
        const ProgramRun run = runProgram({help});
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_TRUE(run.out.startsWith(QStringLiteral("usage: ulvane-tessaro"))) << run.out.toStdString();
    }
}

TEST(ApplicationTest, BadCommandLinesExitTwoWithAClearMessage) {
    qtTestApp();
    struct Case {
        QStringList arguments;
        QString message;
        // Rows that leave this out expect the hint to try --help. The two rows with
        // /nonexistent/world set it to false and are not checked for the hint.
        bool usageError = true; // else a machine that cannot be opened
    };
    // --world and --world= both count as a missing value. Edition keys are matched with their
    // capitals: Corvaline is a key, corvaline is refused.
    const Case cases[] = {{{"--bogus"}, "unknown option: --bogus"},
                          {{"stray"}, "unexpected argument: stray"},
                          {{"-platform"}, "option -platform needs a value"},
                          {{"--world"}, "option --world needs a folder"},
                          {{"--world="}, "option --world needs a folder"},
                          {{"--world", "/nonexistent/world"}, "/nonexistent/world", false},
                          {{"--world", "/tmp", "--demo"}, "--world and --demo cannot be used together"},
                          {{"--edition"}, "option --edition needs a value"},
                          {{"--edition", "Foo"}, "unknown edition Foo; the keys are Ulvane, Corvaline"},
                          {{"--edition", "corvaline", "--scan"}, "unknown edition corvaline"},
                          {{"--diagnostics", "journal"}, "unknown diagnostics target journal"},
                          {{"--scan", "--world", "/nonexistent/world"}, "/nonexistent/world", false}};
    for (const Case& c : cases) {
        const ProgramRun run = runProgram(c.arguments);
        EXPECT_EQ(run.exitCode, 2) << c.arguments.join(' ').toStdString();
        EXPECT_TRUE(run.err.contains(c.message)) << run.err.toStdString();
        if (c.usageError) {
            // The expected text begins with a newline, so the hint must stand on a line of its own
            // after the message.
            EXPECT_TRUE(run.err.endsWith("\nTry 'ulvane-tessaro --help' for more information.\n"))
                << run.err.toStdString();
        }
        EXPECT_FALSE(run.err.contains("usage:")) << "one line, not the whole usage";
    }
}

TEST(ApplicationTest, ScanPrintsTheDemoEnclosureAsJsonWithoutAWindow) {
    qtTestApp();
    TempDir dir;
    const auto world = buildDemoWorld(dir / "world");
    const ProgramRun run = runProgram({"--scan", "--world", QString::fromStdString(world.string())});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // Nothing may be printed ahead of the JSON, or a program reading the output could not parse
    // it.
    EXPECT_TRUE(run.out.startsWith('{')) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("\"slotPath\": \"Slot-D\"")) << run.out.toStdString();
}

TEST(ApplicationTest, HeadlessDemoRunsOneDuplicationAndSavesItsScreenshots) {
    qtTestApp();
    TempDir dir;
    const auto world = buildDemoWorld(dir / "world");
    // Qt's offscreen platform draws into memory, so the run and its screenshots need no display.
    const ProgramRun run =
        runProgram({"-platform", "offscreen", "--world", QString::fromStdString(world.string()),
                    "--headless-demo", QString::fromStdString(dir.path().string())});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const auto shot = [&](const char* name) { return QString::fromStdString((dir / name).string()); };
    const QString volumes = QString::fromStdString((world / "Volumes").string());
    const QStringList lines = run.out.trimmed().split('\n');
    // The sixth line is compared with itself here, since its full text is not known beforehand.
    // The comparison still fixes the first five lines and the count: with only five lines,
    // value(5) gives an empty string and the lists differ in length.
    EXPECT_EQ(lines, (QStringList{"Screenshot: " + shot("working-layout.png"),
                                  "Screenshot: " + shot("progress-layout.png"),
                                  "Screenshot: " + shot("closing-alert.png"),
                                  "Closing alert: All files have been copied successfully. Slot-D holds a "
                                  "blank disk and is left out: tick \"Erase destination disk(s)\" to copy "
                                  "onto it.",
                                  "Copies: " + volumes + "/Alpha", lines.value(5)}));
    EXPECT_TRUE(lines.value(5).startsWith("Run log: " + QString::fromStdString((world / "Users").string())))
        << lines.value(5).toStdString();
    const QImage working(shot("working-layout.png"));
    EXPECT_EQ(working.width(), 635);
    // The menu bar and the touch bar strip come on top of each layout's own height.
    EXPECT_GE(working.height(), 685) << "the working layout's height";
    // The subtraction cancels whatever the bars add to both pictures. If the working layout is 720
    // high, the progress layout has to be 775, which is 55 more.
    EXPECT_EQ(QImage(shot("progress-layout.png")).height() - working.height(), 740 - 685)
        << "the progress layout is taller by the progress area";
    EXPECT_FALSE(QImage(shot("closing-alert.png")).isNull());
    // Without an erase, the blank disk and the too small Beta are left out.
    EXPECT_TRUE(std::filesystem::exists(world / "Volumes" / "Alpha" / "Video" / "clip-1.mov"));
    EXPECT_FALSE(std::filesystem::exists(world / "Volumes" / "Untitled"));
}
