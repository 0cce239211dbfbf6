/*
 * Checks how text is made fit for display: control and direction characters become visible
 * escapes, and a long value is cut to a prefix followed by its full size in bytes.
 */
#include "System/TextEncoding.h"

#include <gtest/gtest.h>

#include <string>

TEST(TextEncodingTest, ControlsThatChangeHowTextIsShownAreEscaped) {
    // The 0x9B literal is split in two because a hex escape takes all hex digits after it and
    // would swallow the 3 of "31m".
    const struct {
        std::string raw;
        std::string shown;
    } cases[] = {
        {"a\nb\tc\x1B[2J", "a\\nb\\tc\\x1B[2J"},
        {"next\xC2\x85line", "next\\u0085line"}, // NEL
        {"csi\xC2\x9B"
         "31m",
         "csi\\u009B31m"},                                        // C1 control sequence introducer
        {"photo\xE2\x80\xAEgpj.exe", "photo\\u202Egpj.exe"},      // right-to-left override
        {"\xE2\x81\xA6x\xE2\x81\xA9", "\\u2066x\\u2069"},         // isolates
        {"caf\xC3\xA9 \xE2\x80\x8F", "caf\xC3\xA9 \xE2\x80\x8F"}, // ordinary letters and marks stay
        {"bad\xFF", "bad\\xFF"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextEncoding::escapedForDisplay(c.raw), c.shown);
}

TEST(TextEncodingTest, QuotedValuesAreBoundedWithoutCuttingACharacter) {
    // The two-byte letter begins on the last byte of the prefix, so a cut at kDisplayPrefix would
    // split it. The whole letter is left out instead.
    const std::string huge =
        std::string(TextEncoding::kDisplayPrefix - 1, 'a') + "\xC3\xA9" + std::string(5000000, 'b');
    const std::string quoted = TextEncoding::quotedForDisplay(huge);
    EXPECT_LT(quoted.size(), 2 * TextEncoding::kDisplayPrefix);
    EXPECT_EQ(quoted, "\"" + std::string(TextEncoding::kDisplayPrefix - 1, 'a') + "\"... (" +
                          std::to_string(huge.size()) + " bytes)");
    EXPECT_EQ(TextEncoding::quotedForDisplay("short"), "\"short\"");
    EXPECT_EQ(TextEncoding::boundedForDisplay(std::string(10, 'x'), 4), "xxxx... (10 bytes)");
}
