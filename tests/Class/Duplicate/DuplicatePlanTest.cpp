/*
 * Checks the pure functions behind a duplication run: which mount points become destinations, and
 * the texts for the start, a lack of space, the end and the transfer rate. Everything goes in as
 * plain arguments and comes back as strings or lists, so no disk is touched and the cases do not
 * depend on each other.
 */
#include "Duplicate/DuplicatePlan.h"

#include <gtest/gtest.h>

using namespace DuplicatePlan;

TEST(DuplicatePlanTest, DestinationRootsAreTheMountPointsOfTheBaysThatTakePart) {
    struct Case {
        const char* what;
        // Slot-A comes first. A bay is its mount point, if it has one, and an optional flag that
        // leaves it out of the run.
        std::array<BayState, 4> bays;
        bool slotAisSource;
        std::vector<std::string> roots;
    };
    // A named empty optional lets the table say "not mounted"; the last case shows that an empty
    // string is passed over in the same way.
    const std::optional<std::string> none;
    const std::vector<Case> cases{
        {"Slot-A source, D blank",
         {{{"/w/Volumes/Media"}, {"/w/Volumes/Alpha"}, {"/w/Volumes/Beta"}, {none}}},
         true,
         {"/w/Volumes/Alpha", "/w/Volumes/Beta"}},
        {"Slot-A a destination, C not mounted",
         {{{"/w/Volumes/Media"}, {"/w/Volumes/Alpha"}, {none}, {"/w/Volumes/Gamma"}}},
         false,
         {"/w/Volumes/Media", "/w/Volumes/Alpha", "/w/Volumes/Gamma"}},
        {"a bay left out",
         {{{"/w/Volumes/Media"}, {"/w/Volumes/Alpha"}, {"/w/Volumes/Beta", true}, {"/w/Volumes/Gamma"}}},
         true,
         {"/w/Volumes/Alpha", "/w/Volumes/Gamma"}},
        {"mounted where the desktop did not put it, the name of another",
         {{{none}, {"/mnt/backup disk"}, {"/run/media/ada/Alpha 1"}, {none}}},
         true,
         {"/mnt/backup disk", "/run/media/ada/Alpha 1"}},
        {"one volume twice, the startup volume, an empty mount point",
         {{{none}, {"/w/Volumes/Alpha"}, {"/w/Volumes/Alpha"}, {"/"}}},
         true,
         {"/w/Volumes/Alpha"}},
        {"empty", {{{none}, {""}, {none}, {none}}}, false, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(destinationRoots(c.bays, c.slotAisSource), c.roots) << c.what;
}

TEST(DuplicatePlanTest, Texts) {
    EXPECT_EQ(startLine("/w/Volumes/Media", {"/w/Volumes/Alpha", "/w/Volumes/Beta"}),
              "Start Duplicating Files from /w/Volumes/Media to /w/Volumes/Alpha /w/Volumes/Beta");
    EXPECT_EQ(startLine("/w/Volumes/Media", {}), "Start Duplicating Files from /w/Volumes/Media to");
    // The names arrive with a leading space before each and a closing period, so the function can
    // put them straight after "drive(s)".
    EXPECT_EQ(insufficientSomeText(" Alpha Beta."),
              "There is insufficient free disk space on the destination drive(s) Alpha Beta.\n\n"
              "Press OK to continue duplicating to the remaining drive(s).");
}

TEST(DuplicatePlanTest, ClosingTextClaimsSuccessOnlyWithoutFailures) {
    EXPECT_EQ(closingText(0, 3, "/d/log.txt"), "All files have been copied successfully.");
    // The third row has no failure but also no destination, so nothing was copied and the text
    // must not speak of success.
    for (auto [failed, destinations, count] :
         {std::tuple{1L, 3UL, "1 file was"}, {7L, 2UL, "7 files were"}, {0L, 0UL, "nothing was copied"}}) {
        const auto text = closingText(failed, destinations, "/d/log.txt");
        EXPECT_EQ(text.find("successfully"), std::string::npos) << text;
        EXPECT_NE(text.find(count), std::string::npos) << text;
        EXPECT_NE(text.find("/d/log.txt"), std::string::npos) << text;
    }
}

TEST(DuplicatePlanTest, RateLineGivesSpeedAndTimeLeft) {
    const std::uint64_t mib = 1048576;
    EXPECT_EQ(rateText(0, 100 * mib, 5), "");
    EXPECT_EQ(rateText(10 * mib, 100 * mib, 0.1), "") << "too early to tell";
    // 400 MiB remain at 10 MiB per second, which gives 40 s. The next line has 1900 MiB left, 190
    // s, shown as 3 min.
    EXPECT_EQ(rateText(100 * mib, 500 * mib, 10), "10.00 MB/s, about 40 s left");
    EXPECT_EQ(rateText(100 * mib, 2000 * mib, 10), "10.00 MB/s, about 3 min left");
    // 7299 s remain, which is 2 h 1 min 39 s; the seconds are dropped, not rounded up to another
    // minute.
    EXPECT_EQ(rateText(mib, 7300 * mib, 1), "1.00 MB/s, about 2 h 1 min left");
    EXPECT_EQ(rateText(100 * mib, 0, 10), "10.00 MB/s") << "unknown amount";
    EXPECT_EQ(rateText(100 * mib, 100 * mib, 10), "10.00 MB/s");
}
