/*
 * Starts the listed tools as child processes with a help option and checks the exit status, the
 * start of the output and the silence of the error stream.
 */
#include "ChildProcess.h"

#include <gtest/gtest.h>

// Asked for help, every program prints its usage on standard output and succeeds.
TEST(ToolHelpTest, EveryToolPrintsItsUsageOnStandardOutput) {
    struct Case {
        const char* tool;
        const char* option;
    };
    const Case cases[] = {{"ulvane-diskutil", "--help"}, {"ulvane-diskutil", "-h"},
                          {"ulvane-world", "--help"},    {"ulvane-world", "-h"},
                          {"ulvane-dup", "--help"},      {"ulvane-tessaro", "--help"}};
    for (const Case& c : cases) {
        const auto result = runChildProcess(std::string(ULVANE_BIN_DIR) + "/" + c.tool, {c.option});
        EXPECT_EQ(result.exitStatus, 0) << c.tool << " " << c.option << ": " << result.errorOutput;
        // Searching backwards from position 0 can match only at the very start, so a banner before
        // the usage would fail.
        EXPECT_EQ(result.output.rfind(std::string("usage: ") + c.tool, 0), 0u)
            << c.tool << " " << c.option << ": " << result.output;
        EXPECT_EQ(result.errorOutput, "") << c.tool << " " << c.option;
    }
}
