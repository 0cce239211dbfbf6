/*
 * Asks LiveAutomount::forMachine for a mounter under three settings of ULVANE_AUTOMOUNT, for the
 * live machine and for a world kept in a folder, and takes a null result to mean that nothing is
 * mounted.
 */
#include "Platform/LiveAutomount.h"

#include <gtest/gtest.h>

#include "Machine.h"
#include "Qt/QtTestApp.h"
#include "Qt/TestMachine.h"
#include "ScopedVariable.h"
#include "TempDir.h"

// Only the live machine mounts anything, and only while it is not turned off.
TEST(LiveAutomountTest, OnlyTheLiveMachineMountsAndOnlyUnlessTurnedOff) {
    qtTestApp();
    TempDir dir;
    const auto world = Machine::openWorld(buildEmptyWorld(dir / "world"));
    ASSERT_TRUE(world) << world.error();
    const auto live = Machine::live();
    struct Case {
        const char* setting;
        bool liveMounts;
    };
    // Mounting is on by default: an unset variable and "yes" both allow it, and "no" turns it off.
    for (const Case& test : {Case{nullptr, true}, Case{"yes", true}, Case{"no", false}}) {
        ScopedVariable setting("ULVANE_AUTOMOUNT", test.setting);
        const std::string what = test.setting ? test.setting : "unset";
        EXPECT_EQ(LiveAutomount::forMachine(*live) != nullptr, test.liveMounts) << what;
        EXPECT_EQ(LiveAutomount::forMachine(*world.value()), nullptr)
            << "a world's volumes are folders; " << what;
    }
}
