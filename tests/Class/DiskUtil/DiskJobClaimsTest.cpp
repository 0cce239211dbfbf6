#include "DiskUtil/DiskJobClaims.h"

#include <gtest/gtest.h>

#include <optional>

using Clock = DiskJobClaims::Clock;

// A disk is claimed while a job holds it and for a while after, since its device events come late; other
// disks never are, and a disk two jobs hold stays claimed while either runs.
TEST(DiskJobClaimsTest, ADiskIsClaimedWhileItsJobRunsAndShortlyAfter) {
    DiskJobClaims claims;
    EXPECT_FALSE(claims.claimed("/dev/loop5"));
    std::optional<Clock::time_point> ended;
    {
        const DiskJobClaims::Claim erase = claims.claim({"/dev/loop5", "/dev/loop6"});
        {
            const DiskJobClaims::Claim eject = claims.claim({"/dev/loop5"});
            EXPECT_TRUE(claims.claimed("/dev/loop5"));
        }
        EXPECT_TRUE(claims.claimed("/dev/loop5", Clock::now() + std::chrono::hours(1)))
            << "the erase still runs";
        EXPECT_TRUE(claims.claimed("/dev/loop6"));
        EXPECT_FALSE(claims.claimed("/dev/loop7"));
        EXPECT_FALSE(claims.claimed("/dev/loop5p1")) << "whole disks are claimed, by their node";
        ended = Clock::now();
    }
    const auto after = [&](std::chrono::milliseconds wait) { return *ended + wait; };
    EXPECT_TRUE(claims.claimed("/dev/loop6", after(std::chrono::milliseconds(0))));
    EXPECT_TRUE(claims.claimed("/dev/loop6", after(DiskJobClaims::kAfterJob - std::chrono::milliseconds(50))));
    EXPECT_FALSE(claims.claimed("/dev/loop6", after(DiskJobClaims::kAfterJob + std::chrono::milliseconds(50))));
    EXPECT_FALSE(claims.claimed("/dev/loop5", after(DiskJobClaims::kAfterJob + std::chrono::milliseconds(50))));
}
