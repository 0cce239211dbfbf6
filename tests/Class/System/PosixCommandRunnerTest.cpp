/*
 * Starts real child processes and checks what comes back: whether the program started, its exit
 * status, its output streams and whether a limit stopped it. Short scripts go through the shell
 * helper, while the tests of plain arguments, a missing program and the limits call the runner
 * directly. The output is optional, so its presence must be checked before its size is read.
 */
#include "System/PosixCommandRunner.h"

#include "System/Diagnostics.h"

#include "TempDir.h"
#include "WaitFor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
CommandResult runShell(const std::string& script,
                       CommandRunner::StandardError errors = CommandRunner::StandardError::Inherit) {
    PosixCommandRunner runner;
    return runner.run("/bin/sh", {"-c", script}, errors);
}
} // namespace

TEST(PosixCommandRunnerTest, ArgumentsArePassedAsGivenWithoutAShell) {
    PosixCommandRunner runner;
    // printf repeats its format for each further argument, so every argument gets its own
    // brackets. A shell in between would have expanded $HOME and the star and split the text at
    // the semicolon.
    const auto result = runner.runCommand("/usr/bin/printf", {"[%s]", "Backup 1", "$HOME;rm", "*"});
    EXPECT_TRUE(result.started);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.output, "[Backup 1][$HOME;rm][*]");
}

TEST(PosixCommandRunnerTest, ChildHasItsOwnEmptyStandardInput) {
    // cat would block forever on the test's own terminal or pipe if stdin were inherited.
    const auto result = runShell("cat; echo done");
    EXPECT_EQ(result.output, "done\n");
}

TEST(PosixCommandRunnerTest, ExitStatusAndSignalsAreReported) {
    EXPECT_EQ(runShell("exit 3").exitStatus, 3);
    // A death by signal is reported as shells do it, 128 plus the signal number. SIGTERM is 15, so
    // 143 is expected.
    EXPECT_EQ(runShell("kill -TERM $$").exitStatus, 128 + 15);
}

TEST(PosixCommandRunnerTest, OutputThatIsNotUtf8IsAbsent) {
    const auto result = runShell("printf 'ok\\377'");
    EXPECT_TRUE(result.started);
    EXPECT_FALSE(result.output.has_value());
}

TEST(PosixCommandRunnerTest, LargeOutputOnBothStreamsIsReadWithoutStalling) {
    // Each stream carries far more than a pipe holds, so a reader that drained one before the
    // other would leave the child blocked. The 3,000,000 letters plus "end" and its line feed make
    // 3,000,004 bytes.
    const auto result = runShell(
        "head -c 3000000 /dev/zero | tr '\\0' a; head -c 3000000 /dev/zero | tr '\\0' b >&2; echo end",
        CommandRunner::StandardError::Capture);
    ASSERT_TRUE(result.output.has_value());
    EXPECT_EQ(result.output->size(), 3000004u);
    EXPECT_EQ(result.errorOutput.size(), 3000000u);
}

TEST(PosixCommandRunnerTest, MissingProgramGivesNoOutputAndADiagnosticLine) {
    std::vector<std::string> lines;
    auto previous = Diagnostics::setSink([&](const std::string& line) { lines.push_back(line); });
    PosixCommandRunner runner;
    const auto result = runner.runCommand("/nonexistent/df", {});
    // The sink refers to the local lines, so it is put back before any ASSERT can leave the test
    // early.
    Diagnostics::setSink(previous);

    EXPECT_FALSE(result.started);
    EXPECT_FALSE(result.output.has_value());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("/nonexistent/df"), std::string::npos);
}

TEST(PosixCommandRunnerTest, CommandPastItsTimeLimitIsStoppedWithEverythingItStarted) {
    TempDir dir;
    const auto pidFile = (dir / "grandchild").string();
    PosixCommandRunner runner;
    CommandLimits limits;
    limits.timeLimit = std::chrono::milliseconds(300);
    // A child that closed its output and one that holds it open: neither may hold the caller.
    for (const std::string& script : {"sleep 600 & echo $! > " + pidFile + "; exec sleep 600",
                                     "sleep 600 & echo $! > " + pidFile + "; exec >&- 2>&-; wait"}) {
        SCOPED_TRACE(script);
        const auto result =
            runner.run("/bin/sh", {"-c", script}, CommandRunner::StandardError::Capture, limits);
        EXPECT_TRUE(result.started);
        EXPECT_TRUE(result.timedOut);
        EXPECT_NE(result.exitStatus, 0);
        EXPECT_FALSE(result.output.has_value());
        const pid_t grandchild = std::stoi(readFile(pidFile));
        // The end of the grandchild may show a little late, hence the polling. An empty stat means
        // it is gone, and state Z means it is dead but not yet reaped.
        EXPECT_TRUE(waitFor([&] {
            const std::string stat = readFile("/proc/" + std::to_string(grandchild) + "/stat");
            return stat.empty() || stat.find(") Z ") != std::string::npos;
        })) << "the process the command started still runs";
    }
}

TEST(PosixCommandRunnerTest, CommandWritingWithoutEndIsStoppedAtItsOutputLimit) {
    PosixCommandRunner runner;
    CommandLimits limits;
    limits.outputLimit = 1 << 20;
    const auto result = runner.run("/usr/bin/yes", {}, CommandRunner::StandardError::Inherit, limits);
    EXPECT_TRUE(result.outputCut);
    EXPECT_FALSE(result.timedOut);
    EXPECT_FALSE(result.output.has_value());
}
