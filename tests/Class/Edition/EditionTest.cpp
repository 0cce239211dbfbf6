/*
 * Checks that exactly two edition keys are accepted, letter for letter and without a trailing
 * space, and that only the second of them has an extra line and shows the banner window.
 */
#include "Edition/Edition.h"

#include <gtest/gtest.h>

TEST(Edition, OnlyTheSecondEditionShowsItsLineAndBanner) {
    EXPECT_EQ(Edition::editionLine("Corvaline"), "for Corvaline");
    EXPECT_FALSE(Edition::editionLine("Ulvane").has_value());
    EXPECT_TRUE(Edition::showsBannerWindow("Corvaline"));
    EXPECT_FALSE(Edition::showsBannerWindow("Ulvane"));
    EXPECT_FALSE(Edition::showsBannerWindow("corvaline"));
}

TEST(Edition, OnlyTheTwoKeysAreEditions) {
    EXPECT_TRUE(Edition::isKey("Ulvane"));
    EXPECT_TRUE(Edition::isKey("Corvaline"));
    for (const char* other : {"Foo", "ulvane", "", "Corvaline "})
        EXPECT_FALSE(Edition::isKey(other)) << other;
    EXPECT_EQ(Edition::keyList(), "Ulvane, Corvaline");
}
