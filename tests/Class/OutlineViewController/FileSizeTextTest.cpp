/*
 * Checks that sizes are divided by 1024 until the value is at most 1023 or TB is reached, and are
 * shown with two decimals.
 */
#include "OutlineViewController/FileSizeText.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

TEST(FileSizeTextTest, StepsOf1024InSinglePrecision) {
    constexpr std::uint64_t KB = 1024, MB = KB * KB, GB = MB * KB, TB = GB * KB;
    // As a float the largest value rounds up to 2^64, and 2^64 / 2^40 is 16777216.
    const struct {
        std::uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0.00 Bytes"},
        {1023, "1023.00 Bytes"},
        {1024, "1.00 KB"},
        {1536, "1.50 KB"},
        {1023 * KB, "1023.00 KB"},
        {1048000, "1.00 MB"}, // 1023.44 KB is above 1023, so the next unit is taken
        {MB, "1.00 MB"},
        {1000204886016, "931.51 GB"},
        {TB, "1.00 TB"},
        {1023 * TB, "1023.00 TB"},
        {1024 * TB, "1024.00 TB"},
        {std::numeric_limits<std::uint64_t>::max(), "16777216.00 TB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stringFromFileSize(c.bytes), c.text) << c.bytes;
}
