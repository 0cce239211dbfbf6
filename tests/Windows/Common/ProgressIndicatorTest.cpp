/*
 * Feeds a progress bar steps and values and compares what it keeps as a double with the integer
 * position it shows. Positions are worked out from the bar's own minimum and maximum, so the tests
 * hold for whatever integer scale it uses.
 */
#include "Common/ProgressIndicator.h"

#include <gtest/gtest.h>

#include "Qt/QtTestApp.h"

TEST(ProgressIndicatorTest, MinusOneHidesAndAnyOtherStepShowsWithTheValueKept) {
    qtTestApp();
    ProgressIndicator bar;
    bar.setDoubleRange(0, 1);
    bar.setStep(-1.0f);
    EXPECT_TRUE(bar.isHidden());
    // The hiding value is kept as given although it lies outside the range 0 to 1; just the shown
    // position is clamped.
    EXPECT_EQ(bar.doubleValue(), -1.0);
    EXPECT_EQ(bar.value(), bar.minimum());
    bar.setStep(0.0f);
    EXPECT_FALSE(bar.isHidden());
    EXPECT_EQ(bar.value(), bar.minimum());
    bar.setStep(0.25f);
    EXPECT_EQ(bar.value(), bar.minimum() + (bar.maximum() - bar.minimum()) / 4);
    // Above the top the bar is full, and the value is kept as given.
    bar.setStep(1.5f);
    EXPECT_EQ(bar.value(), bar.maximum());
    EXPECT_FLOAT_EQ(static_cast<float>(bar.doubleValue()), 1.5f);
    // -0.5 is not the hiding value: shown, empty.
    bar.setStep(-0.5f);
    EXPECT_FALSE(bar.isHidden());
    EXPECT_EQ(bar.value(), bar.minimum());
}

TEST(ProgressIndicatorTest, IndeterminateIsABusyBarUntilMadeDeterminateAgain) {
    qtTestApp();
    ProgressIndicator bar;
    bar.setDoubleRange(0, 100);
    bar.setDoubleValue(50);
    bar.startAnimation();
    EXPECT_FALSE(bar.isAnimating()); // only an indeterminate bar animates
    bar.setIndeterminate(true);
    bar.startAnimation();
    EXPECT_TRUE(bar.isAnimating());
    // A maximum equal to the minimum of 0 is how Qt is told to draw a busy bar.
    EXPECT_EQ(bar.maximum(), 0);
    bar.setIndeterminate(false);
    EXPECT_FALSE(bar.isAnimating());
    // The 50 set before the busy phase comes back as half of the restored range.
    EXPECT_EQ(bar.value(), (bar.maximum() - bar.minimum()) / 2);
}
