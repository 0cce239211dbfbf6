/*
 * Table-driven checks of version ordering, of reading the latest version out of a downloaded text,
 * and of building web addresses with an optional host override. The ordering decides whether an
 * offered version counts as newer, and the override decides where the version file is fetched
 * from.
 */
#include "VersionCheck/VersionCheck.h"
#include "VersionCheck/WebAddresses.h"

#include <gtest/gtest.h>

using VersionCheck::compareVersions;

// As text "1.10" sorts before "1.2", but as numbers 10 is greater than 2. Leading zeros don't
// count, so "1.02" equals "1.2", and a version that is a prefix of another comes first.
TEST(VersionCheck, DigitRunsCompareAsNumbers) {
    struct Case {
        const char* a;
        const char* b;
        std::strong_ordering expected;
    };
    const Case cases[] = {
        {"1.2", "1.10", std::strong_ordering::less},
        {"1.10", "1.9", std::strong_ordering::greater},
        {"2.0", "2.0", std::strong_ordering::equal},
        {"1.02", "1.2", std::strong_ordering::equal},
        {"1.2", "1.2.1", std::strong_ordering::less},
        {"1.2b", "1.2a", std::strong_ordering::greater},
        {"10", "9", std::strong_ordering::greater},
        // longer than any integer type: compared without conversion
        {"1.123456789012345678901234567890", "1.123456789012345678901234567891", std::strong_ordering::less},
        {"", "1", std::strong_ordering::less},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compareVersions(c.a, c.b), c.expected) << c.a << " vs " << c.b;
        // Swapping the arguments must mirror the result. Comparing 0 with an ordering reverses it,
        // so less becomes greater and equal stays equal.
        EXPECT_EQ(compareVersions(c.b, c.a), 0 <=> (c.expected <=> 0)) << c.b << " vs " << c.a;
    }
}

// The text is cut at colons and the second field trimmed, so "version:1.3:beta" gives "1.3". A
// missing or blank field, or one with invalid UTF-8, gives no value rather than an empty string.
// The label before the colon is not checked, as the last row shows.
TEST(VersionCheck, LatestVersionIsTheTrimmedSecondField) {
    struct Case {
        std::string body;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"version:1.10", "1.10"},
        {"version: 1.2\n", "1.2"},
        {"version:\t1.4 \r\n", "1.4"},
        {"version:1.3:beta", "1.3"},
        {"", std::nullopt},
        {"1.5", std::nullopt},
        {"version:", std::nullopt},
        {"version: \n", std::nullopt},
        {std::string("version:1.\xff", 11), std::nullopt},
        {"\xc3\xa9tiquette:2.1\n", "2.1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VersionCheck::latestVersionFromBody(c.body), c.expected) << c.body;
}

TEST(VersionCheck, OnlyAStrictlyLaterVersionIsNewer) {
    // The version in use comes first and the offered one second.
    EXPECT_TRUE(VersionCheck::isNewerVersion("1.2", "1.10"));
    EXPECT_FALSE(VersionCheck::isNewerVersion("1.10", "1.9"));
    EXPECT_FALSE(VersionCheck::isNewerVersion("1.2", "1.2"));
}

TEST(WebAddresses, HostOverrideReplacesOnlyTheHost) {
    const auto built = WebAddresses::fromBuildSettings(std::nullopt);
    const auto local = WebAddresses::fromBuildSettings("http://127.0.0.1:8080/");
    // The override's trailing slash is dropped before the path is joined, so no double slash
    // appears.
    EXPECT_EQ(local.versionFileAddress(), "http://127.0.0.1:8080/ts/version.txt");
    EXPECT_EQ(local.productPage, built.productPage);
    EXPECT_TRUE(built.versionFileAddress().ends_with("/ts/version.txt"));
    EXPECT_EQ(built.thunderbolt3Shops.size(), 3u);
    EXPECT_EQ(built.thunderboltShops.size(), 2u);
}

// The built-in address only lends its scheme, and only when the override has none; without a
// scheme on either side, http is used. A full override keeps its own scheme and path, so
// "/updates" survives and https wins over a built-in http.
TEST(WebAddresses, HostOverrideIsAHostAHostAndPortOrAFullAddress) {
    struct Case {
        std::string given;
        std::string builtIn;
        std::string host;
    };
    const Case cases[] = {
        {"127.0.0.1:18777", "http://www.ulvane.example", "http://127.0.0.1:18777"},
        {"mirror.example", "https://www.ulvane.example", "https://mirror.example"},
        {"mirror.example:8443/", "https://www.ulvane.example", "https://mirror.example:8443"},
        {"http://127.0.0.1:8080/", "https://www.ulvane.example", "http://127.0.0.1:8080"},
        {"https://mirror.example/updates", "http://www.ulvane.example", "https://mirror.example/updates"},
        {"mirror.example", "www.ulvane.example", "http://mirror.example"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WebAddresses::hostAddress(c.given, c.builtIn), c.host) << c.given << " / " << c.builtIn;
    // Four characters match both http and https, so this holds for either built-in scheme but
    // fails if the bare host comes back.
    EXPECT_EQ(WebAddresses::fromBuildSettings("127.0.0.1:18777").versionFileAddress().substr(0, 4), "http")
        << "the built-in address's scheme";
}
