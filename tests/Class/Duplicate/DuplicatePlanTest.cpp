#include "Duplicate/DuplicatePlan.h"

#include <gtest/gtest.h>

using namespace DuplicatePlan;

namespace {
MachineSettings settings() {
    MachineSettings s;
    s.volumesRoot = "/w/Volumes";
    s.usersRoot = "/w/Users";
    s.loginName = "ada";
    return s;
}
} // namespace

TEST(DuplicatePlanTest, SourceRootIsTheHomeFolderForTheLoginNameElseTheVolume) {
    EXPECT_EQ(sourceRoot("ada", settings()), "/w/Users/ada");
    EXPECT_EQ(sourceRoot("Media", settings()), "/w/Volumes/Media");
    MachineSettings live = settings();
    live.homePath = "/srv/homes/ada-work";
    EXPECT_EQ(sourceRoot("ada", live), "/srv/homes/ada-work") << "a home not named after the login";
}

TEST(DuplicatePlanTest, DestinationRootsLeaveOutSourceBlankTooSmallAndDuplicateBays) {
    struct Case {
        const char* what;
        std::array<BayState, 4> bays;
        bool slotAisSource;
        std::vector<std::string> roots;
    };
    const std::vector<Case> cases{
        {"Slot-A source, D unformatted",
         {{{"Media"}, {"Alpha"}, {"Beta"}, {"Unformatted"}}},
         true,
         {"/w/Volumes/Alpha", "/w/Volumes/Beta"}},
        {"Slot-A a destination",
         {{{"Media"}, {"Alpha"}, {"None"}, {"Gamma"}}},
         false,
         {"/w/Volumes/Media", "/w/Volumes/Alpha", "/w/Volumes/Gamma"}},
        {"over-size bay left out",
         {{{"Media"}, {"Alpha"}, {"Beta", true}, {"Gamma"}}},
         true,
         {"/w/Volumes/Alpha", "/w/Volumes/Gamma"}},
        {"same name twice gives one root",
         {{{"Media"}, {"Alpha"}, {"Alpha"}, {"None"}}},
         true,
         {"/w/Volumes/Alpha"}},
        {"names that are no volume name", {{{"Media"}, {""}, {".."}, {"a/b"}}}, true, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(destinationRoots(c.bays, c.slotAisSource, settings()), c.roots) << c.what;
}

TEST(DuplicatePlanTest, PlaceholdersMeanNoEnclosure) {
    EXPECT_TRUE(noEnclosureChosen("Source Disk (Slot-A)", "Destination Disk (Slot-B)",
                                  "Destination Disk (Slot-C)", "Destination Disk (Slot-D)"));
    EXPECT_FALSE(noEnclosureChosen("Source Disk (Slot-A)", "Alpha", "Destination Disk (Slot-C)",
                                   "Destination Disk (Slot-D)"));
}

TEST(DuplicatePlanTest, Texts) {
    EXPECT_EQ(startLine("/w/Volumes/Media", {"/w/Volumes/Alpha", "/w/Volumes/Beta"}),
              "Start Duplicating Files from /w/Volumes/Media to /w/Volumes/Alpha /w/Volumes/Beta");
    EXPECT_EQ(startLine("/w/Volumes/Media", {}), "Start Duplicating Files from /w/Volumes/Media to");
    EXPECT_EQ(insufficientSomeText(" Alpha Beta."),
              "There is insufficient free disk space on the destination drive(s) Alpha Beta.\n\n"
              "Press OK to continue duplicating to the remaining drive(s).");
}

TEST(DuplicatePlanTest, ClosingTextClaimsSuccessOnlyWithoutFailures) {
    EXPECT_EQ(closingText(0, 3, "/d/log.txt"), "All files have been copied successfully.");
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
    EXPECT_EQ(rateText(100 * mib, 500 * mib, 10), "10.00 MB/s, about 40 s left");
    EXPECT_EQ(rateText(100 * mib, 2000 * mib, 10), "10.00 MB/s, about 3 min left");
    EXPECT_EQ(rateText(mib, 7300 * mib, 1), "1.00 MB/s, about 2 h 1 min left");
    EXPECT_EQ(rateText(100 * mib, 0, 10), "10.00 MB/s") << "unknown amount";
    EXPECT_EQ(rateText(100 * mib, 100 * mib, 10), "10.00 MB/s");
}
