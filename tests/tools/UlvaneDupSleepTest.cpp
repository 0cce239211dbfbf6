// ulvane-dup keeps the machine awake while it copies: a logind stand-in on a private system bus sees the
// lock taken and released.

#include "BackgroundProcess.h"
#include "PrivateBus.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

namespace fs = std::filesystem;

namespace {
const std::string kDup = std::string(ULVANE_BIN_DIR) + "/ulvane-dup";

// A temporary folder with the given number of small files in source and an existing, empty
// destination. tmp has to stay the first member, since both paths are built from it.
struct Tree {
    TempDir tmp;
    fs::path source = tmp / "src";
    fs::path destination = tmp / "dst";

    explicit Tree(int files) {
        for (int i = 0; i < files; ++i)
            writeFile(source / ("f" + std::to_string(i)), "content");
        fs::create_directories(destination);
    }
};

// Counts overlapping matches too, as the search resumes one character after the last hit: "aa"
// occurs twice in "aaa". An empty text gives 0.
std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}
} // namespace

TEST(UlvaneDupSleepTest, ARunHoldsTheLockUntilItEndsOrIsInterrupted) {
    for (const bool interrupt : {false, true}) {
        SCOPED_TRACE(interrupt ? "interrupted" : "to its end");
        PrivateBus systemBus;
        DesktopStandIn logind(systemBus, DesktopStandIn::Service::login1);
        Tree tree(3000);
        // The environment entry points the child at the private bus, which keeps the machine's
        // real logind out of the test.
        BackgroundProcess dup(kDup, {"--events", tree.source.string(), tree.destination.string()},
                              {"DBUS_SYSTEM_BUS_ADDRESS=" + systemBus.address()});
        // Its events soon fill the unread pipe and hold the worker in the middle of the run.
        ASSERT_TRUE(dup.readOutputUntil("FileProgress")) << dup.errorOutput();
        // After the method's name come the arguments of logind's Inhibit call: what is blocked,
        // who asks, why, and the mode.
        EXPECT_EQ(logind.waitForRecord("Inhibit"),
                  (DesktopStandIn::Record{"Inhibit", "sleep:idle", "Ulvane Tessaro", "Duplicating 3000 files",
                                          "block"}));
        EXPECT_EQ(logind.records().size(), 1u) << "the lock is held during the run";

        if (interrupt)
            dup.signal(SIGINT);
        // 130 is 128 plus 2, the number of SIGINT.
        EXPECT_EQ(dup.finish(), interrupt ? 130 : 0) << dup.errorOutput();
        EXPECT_TRUE(logind.waitForRecord("Released"));
        EXPECT_EQ(dup.errorOutput().find("No lock against sleep"), std::string::npos) << dup.errorOutput();
    }
}

TEST(UlvaneDupSleepTest, WithoutLogindOneLineSaysSoAndTheRunGoesOn) {
    PrivateBus systemBus; // nothing answers for logind on it
    Tree tree(3);
    BackgroundProcess dup(kDup, {tree.source.string(), tree.destination.string()},
                          {"DBUS_SYSTEM_BUS_ADDRESS=" + systemBus.address()});
    EXPECT_EQ(dup.finish(), 0) << dup.errorOutput();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(readFile(tree.destination / ("f" + std::to_string(i))), "content");
    // The notice has to be the first thing on the error stream, ahead of the closing line.
    EXPECT_TRUE(dup.errorOutput().starts_with("No lock against sleep from logind (")) << dup.errorOutput();
    EXPECT_EQ(occurrences(dup.errorOutput(), "No lock against sleep from logind ("), 1u) << dup.errorOutput();
    // The name of the D-Bus error for a call to a service that nobody provides.
    EXPECT_NE(dup.errorOutput().find("ServiceUnknown"), std::string::npos) << dup.errorOutput();
    EXPECT_NE(dup.errorOutput().find("3 files copied to 1 destination, 0 failed"), std::string::npos)
        << dup.errorOutput();
}
