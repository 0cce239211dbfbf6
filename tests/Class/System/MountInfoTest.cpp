/*
 * Checks the reading of the Linux mount table: its lines become entries, octal escapes become
 * bytes, and a mount point that another tool printed with question marks is found again through
 * its device. Bad lines and unreadable files end up as messages in errors, next to whatever
 * entries could be read.
 */
#include "System/MountInfo.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>

TEST(MountInfoTest, LinesGiveIdDeviceDecodedMountPointAndSource) {
    const MountInfo table = MountInfo::parse(
        "28 1 254:0 / / rw,relatime - ext4 /dev/vda rw,discard\n"
        "46 28 0:41 / /media/ada/My\\040\\040Disk\\040 rw,relatime shared:5 master:2 - tmpfs none rw\n"
        "47 28 8:17 /sub /mnt/back\\134slash\\011tab rw - exfat /dev/sdb1 rw\n");
    ASSERT_TRUE(table.errors.empty()) << table.errors[0];
    ASSERT_EQ(table.entries.size(), 3u);
    EXPECT_EQ(table.entries[0], (MountInfo::Entry{28, "254:0", "/", "ext4", "/dev/vda"}));
    // Each \040 is one space, so the name has two spaces inside and one at its end. The line must
    // be split into fields before it is decoded, or these spaces would cut the mount point apart.
    EXPECT_EQ(table.entries[1], (MountInfo::Entry{46, "0:41", "/media/ada/My  Disk ", "tmpfs", "none"}))
        << "optional fields before the separator are skipped";
    EXPECT_EQ(table.entries[2].mountPoint, "/mnt/back\\slash\ttab");
    EXPECT_EQ(table.entries[2].source, "/dev/sdb1");
    EXPECT_EQ(table.entries[2].root, "/sub") << "a bind mount of a folder";
}

TEST(MountInfoTest, MalformedLinesAreReportedAndTheOthersKept) {
    // In turn, the bad lines have an id that is no number, no separator, nothing after the
    // separator, a device without a colon and a relative mount point. The empty line is skipped
    // without a message, hence five errors.
    const MountInfo table = MountInfo::parse("x 1 0:1 / /a rw - tmpfs a rw\n"
                                             "30 1 0:2 / /b rw tmpfs b rw\n"
                                             "31 1 0:3 / /c rw -\n"
                                             "32 1 nodevice / /d rw - tmpfs d rw\n"
                                             "33 1 0:5 / relative rw - tmpfs e rw\n"
                                             "\n"
                                             "34 1 0:6 / /f rw - tmpfs f rw");
    ASSERT_EQ(table.entries.size(), 1u);
    EXPECT_EQ(table.entries[0].mountPoint, "/f") << "a last line without its line end is read";
    ASSERT_EQ(table.errors.size(), 5u);
    EXPECT_NE(table.errors[0].find("line 1"), std::string::npos) << table.errors[0];
    EXPECT_NE(table.errors[4].find("33 1 0:5 / relative"), std::string::npos) << table.errors[4];
}

TEST(MountInfoTest, DecodeTurnsOnlyThreeDigitOctalEscapesIntoBytes) {
    // Octal 377 is 255, the highest byte, so \400 stays as text, as do \999 with its non-octal
    // digits and \04 with only two. \303\251 gives the bytes C3 A9, the UTF-8 form of é.
    const struct {
        const char* escaped;
        const char* decoded;
    } cases[] = {
        {"/a\\040b", "/a b"},   {"/a\\012", "/a\n"}, {"/a\\04", "/a\\04"},
        {"/a\\999", "/a\\999"}, {"/a\\", "/a\\"},    {"/\\303\\251t\\303\\251", "/\xc3\xa9t\xc3\xa9"},
        {"/a\\400", "/a\\400"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MountInfo::decode(c.escaped), c.decoded) << c.escaped;
}

TEST(MountInfoTest, AMountPointShownWithQuestionMarksIsFoundForItsDevice) {
    const MountInfo table = MountInfo::parse("40 1 8:1 / /m/a\\011b rw - ext4 /dev/sdb1 rw\n"
                                             "41 1 8:2 / /m/a\\011b rw - ext4 /dev/sdb2 rw\n"
                                             "42 1 8:2 / /m/x\\012y\\012 rw - ext4 /dev/sdb2 rw\n");
    // Both devices have a mount at the same path, so the device must match as well as the text.
    // Each question mark covers exactly one byte, here the tab.
    EXPECT_EQ(table.mountPointShownAs("/dev/sdb1", "/m/a?b"), "/m/a\tb");
    EXPECT_EQ(table.mountPointShownAs("/dev/sdb2", "/m/x?y?"), "/m/x\ny\n");
    EXPECT_EQ(table.mountPointShownAs("/dev/sdb2", "/m/x?y"), std::nullopt) << "lengths differ";
    EXPECT_EQ(table.mountPointShownAs("/dev/sdb3", "/m/a?b"), std::nullopt);
    // Only a question mark may differ from the real byte; "c" against "a" is no match.
    EXPECT_EQ(table.mountPointShownAs("/dev/sdb1", "/m/c?b"), std::nullopt);
}

TEST(MountInfoTest, AnUnreadableFileGivesAnEmptyTableAndAMessage) {
    TempDir dir;
    const MountInfo missing = MountInfo::read((dir / "missing").string());
    EXPECT_TRUE(missing.entries.empty());
    ASSERT_EQ(missing.errors.size(), 1u);
    EXPECT_NE(missing.errors[0].find("missing"), std::string::npos);

    const MountInfo own = MountInfo::read("/proc/self/mountinfo");
    EXPECT_TRUE(own.errors.empty()) << own.errors[0];
    EXPECT_TRUE(std::any_of(own.entries.begin(), own.entries.end(),
                            [](const MountInfo::Entry& entry) { return entry.mountPoint == "/"; }));
}
