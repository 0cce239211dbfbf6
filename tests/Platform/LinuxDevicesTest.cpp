/*
 * Checks the pure text and number conversions behind the Linux device classes and the live
 * registry, with literal inputs in place of real hardware. Malformed input must be turned down, by
 * false, no value or an empty string, or else fall back to the given name or the unchanged text.
 */
#include "LinuxDevices.h"
#include "LiveRegistry.h"

#include "DiagnosticsCapture.h"

#include <gtest/gtest.h>

TEST(LinuxDevicesTest, SwitchNamesGiveDomainRouteAndDepth) {
    struct Case {
        const char* name;
        bool valid;
        int domain;
        std::uint64_t route;
        int depth;
    };
    const Case cases[] = {
        {"0-0", true, 0, 0, 0},
        {"0-1", true, 0, 1, 1},
        {"0-301", true, 0, 0x301, 2},
        {"1-10301", true, 1, 0x10301, 3},
        {"domain0", false, 0, 0, 0},
        {"0-1.1", false, 0, 0, 0},
        {"0-", false, 0, 0, 0},
        {"-1", false, 0, 0, 0},
        {"0-11111111111111111", false, 0, 0, 0},
    };
    // The starting values differ from the expected ones, so a parse that returns true without
    // filling its outputs is caught.
    for (const auto& test : cases) {
        int domain = -1;
        std::uint64_t route = 99;
        int depth = -1;
        ASSERT_EQ(LinuxThunderboltSwitch::parseName(test.name, domain, route, depth), test.valid)
            << test.name;
        if (!test.valid)
            continue;
        // The route is read as hex and the depth is the number of bytes it uses: 0x301 has the
        // bytes 01 and 03, so depth 2. The last invalid row has more hex digits than 64 bits can
        // hold.
        EXPECT_EQ(domain, test.domain) << test.name;
        EXPECT_EQ(route, test.route) << test.name;
        EXPECT_EQ(depth, test.depth) << test.name;
    }
}

TEST(LinuxDevicesTest, UidIsTheFirstEightBytesOfTheUniqueId) {
    EXPECT_EQ(LinuxThunderboltSwitch::uidOf("5a170001-0000-0000-ffff-ffffffffffff"), 0x5a17000100000000);
    // The top bit set keeps its bits in the signed number.
    EXPECT_EQ(LinuxThunderboltSwitch::uidOf("ffffffff-ffff-fffe-0000-000000000000"), std::int64_t(-2));
    // Too short, a non-hex digit and too long are all refused, even where the first eight bytes
    // would read well.
    for (const char* bad : {"", "5a170001-0000-0000-ffff", "5a17000g-0000-0000-ffff-ffffffffffff",
                            "5a170001-0000-0000-ffff-ffffffffffff00"})
        EXPECT_FALSE(LinuxThunderboltSwitch::uidOf(bad)) << bad;
}

TEST(LinuxDevicesTest, AtaIdentifyWordsReadAsTheirCharacterPairs) {
    std::vector<std::string> words(256, "0000");
    words[10] = "2020"; // two blanks, trimmed away
    words[11] = "4142";
    words[12] = "3132";
    std::string identify;
    // Lays the words out eight to a line, with a newline after indexes 7, 15 and so on.
    for (std::size_t i = 0; i < words.size(); ++i)
        identify += words[i] + (i % 8 == 7 ? "\n" : " ");
    EXPECT_EQ(ataIdentifyString(identify, 10, 12), "AB12");
    EXPECT_EQ(ataIdentifyString(identify, 13, 14), "") << "words holding no characters";
    EXPECT_EQ(ataIdentifyString("4142 3132", 0, 1), "") << "too short for IDENTIFY data";
    // Each word takes five characters with its separator, so position 40 lies after word 7. The
    // stray token makes the whole text unreadable instead of shifting the later words.
    EXPECT_EQ(ataIdentifyString(identify.substr(0, 40) + "xyz " + identify.substr(40), 10, 12), "");
}

TEST(LinuxDevicesTest, UdevTextIsDecodedAndTrimmed) {
    EXPECT_EQ(decodeUdevText("Harrow\\x20HD4000\\x20\\x20"), "Harrow HD4000");
    EXPECT_EQ(decodeUdevText("a\\x2fb"), "a/b");
    EXPECT_EQ(decodeUdevText("odd\\x2"), "odd\\x2") << "a cut escape stays as it is";
    EXPECT_EQ(decodeUdevText("\\xzz"), "\\xzz");
}

TEST(LinuxDevicesTest, UsbSpeedsMapToTheRegistryCodes) {
    const std::pair<int, int> cases[] = {{1, 0}, {12, 1}, {480, 2}, {5000, 3}, {10000, 4}, {20000, 5}};
    for (const auto& [speed, code] : cases)
        EXPECT_EQ(LinuxUsbDevice::speedCode(speed), code) << speed;
}

TEST(LinuxDevicesTest, EntryNamesAndPciLocations) {
    // The device number is written in hex, and the function follows a comma only when it isn't
    // zero.
    EXPECT_EQ(LiveRegistry::pciLocation(2, 0), "2");
    EXPECT_EQ(LiveRegistry::pciLocation(0x1c, 4), "1c,4");
    // Slash and at sign have a meaning in registry paths, so they become underscores. The outer
    // blanks go, but the newline is replaced too and stays as the last underscore.
    EXPECT_EQ(LiveRegistry::entryName(" a/b@c\n ", "x"), "a_b_c_");
    EXPECT_EQ(LiveRegistry::entryName("   ", "x"), "x");
    EXPECT_EQ(LiveRegistry::entryName("\xff", "x"), "x");
    // The accented letter takes two bytes, making 128 in all; a cut at 127 would leave half of it,
    // so the result steps back to 126.
    const std::string longName = std::string(126, 'a') + "é";
    EXPECT_EQ(LiveRegistry::entryName(longName, "x"), std::string(126, 'a'))
        << "cut before a split character";
}

