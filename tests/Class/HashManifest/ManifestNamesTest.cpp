/*
 * Checks how a manifest file name is put together from a sequence number, a folder name and a UTC
 * time, and how the number is read back from such a name.
 */
#include "HashManifest/ManifestNames.h"

#include <gtest/gtest.h>

using namespace std::chrono;

TEST(ManifestNamesTest, GenerationFileNamesAndDatesAreInUtc) {
    const sys_seconds created = sys_days(2026y / December / 31) + 23h + 4min + 5s;
    EXPECT_EQ(ManifestNames::generationFileName(1, "Card A", created), "0001_Card A_2026-12-31_230405Z.mhl");
    EXPECT_EQ(ManifestNames::generationFileName(12345, "B", created), "12345_B_2026-12-31_230405Z.mhl");
    EXPECT_EQ(ManifestNames::generationFileName(2, "/", created), "0002_root_2026-12-31_230405Z.mhl");
    // Neither \xff, which is no UTF-8, nor the control character \x01 may stand in a name: each
    // becomes one underscore, and the third underscore is the separator before the date.
    EXPECT_EQ(ManifestNames::generationFileName(3, "bad\xff\x01", created),
              "0003_bad___2026-12-31_230405Z.mhl");
    const std::string longName = "é" + std::string(199, 'x'); // 201 bytes: the cut falls inside no character
    EXPECT_EQ(ManifestNames::generationFileName(1, longName, created).size(), 4 + 1 + 200 + 23u);
    // These are 201 bytes too, but a cut at 200 would keep half of the two-byte é, so the whole
    // character goes and 199 bytes stay.
    const std::string cutInside = std::string(199, 'x') + "é";
    EXPECT_EQ(ManifestNames::generationFileName(1, cutInside, created),
              "0001_" + std::string(199, 'x') + "_2026-12-31_230405Z.mhl");
    EXPECT_EQ(ManifestNames::isoDateTime(created), "2026-12-31T23:04:05+00:00");
    EXPECT_EQ(ManifestNames::isoDateTime(sys_seconds{}), "1970-01-01T00:00:00+00:00");

    EXPECT_EQ(ManifestNames::sequenceNumberOf("0001_Card A_2026-12-31_230405Z.mhl"), 1);
    EXPECT_EQ(ManifestNames::sequenceNumberOf("0042_x.mhl"), 42);
    for (const char* other : {"ascmhl_chain.xml", "_x.mhl", "0000_x.mhl", "-001_x.mhl", "00a1_x.mhl",
                              "0001_x.mhl.tmp", "0001.mhl"})
        EXPECT_FALSE(ManifestNames::sequenceNumberOf(other)) << other;
}
