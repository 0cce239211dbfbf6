/*
 * Orders version strings and extracts the published version from a downloaded body. The comparison
 * walks both texts in step, taking digit runs whole and other bytes singly, and stops at the first
 * difference. Everything works on views of the caller's text; only the extracted version is
 * copied.
 */
#include "VersionCheck.h"

#include "System/TextEncoding.h"

namespace {
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

std::string_view digitRun(std::string_view text, std::size_t from) {
    std::size_t end = from;
    while (end < text.size() && isDigit(text[end]))
        ++end;
    return text.substr(from, end - from);
}

// Digit runs of any length: no conversion to an integer type, so no overflow.
std::strong_ordering compareNumbers(std::string_view a, std::string_view b) {
    // Leading zeros carry no value: "007" becomes "7", and "0" and "000" both become empty and so
    // compare equal.
    const auto stripZeros = [](std::string_view run) {
        const auto first = run.find_first_not_of('0');
        return first == std::string_view::npos ? std::string_view{} : run.substr(first);
    };
    a = stripZeros(a);
    b = stripZeros(b);
    // Without leading zeros the longer run is the larger number, so "10" beats "9"; at equal
    // length, text order is numeric order.
    if (a.size() != b.size())
        return a.size() <=> b.size();
    const int order = a.compare(b);
    return order < 0 ? std::strong_ordering::less
                     : (order > 0 ? std::strong_ordering::greater : std::strong_ordering::equal);
}
} // namespace

std::strong_ordering VersionCheck::compareVersions(std::string_view a, std::string_view b) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            const auto runA = digitRun(a, i);
            const auto runB = digitRun(b, j);
            if (const auto order = compareNumbers(runA, runB); order != 0)
                return order;
            i += runA.size();
            j += runB.size();
            continue;
        }
        // Reached also when only one side is at a digit. Unsigned bytes keep the order independent
        // of char's signedness.
        const auto byteA = static_cast<unsigned char>(a[i]);
        const auto byteB = static_cast<unsigned char>(b[j]);
        if (byteA != byteB)
            return byteA <=> byteB;
        ++i;
        ++j;
    }
    // With a common beginning the shorter text is less, so "1.2" comes before "1.2.0".
    const bool aUsedUp = i == a.size();
    const bool bUsedUp = j == b.size();
    if (aUsedUp && bUsedUp)
        return std::strong_ordering::equal;
    return aUsedUp ? std::strong_ordering::less : std::strong_ordering::greater;
}

std::optional<std::string> VersionCheck::latestVersionFromBody(std::string_view body) {
    if (!TextEncoding::isValidUtf8(body))
        return std::nullopt;
    const auto firstColon = body.find(':');
    if (firstColon == std::string_view::npos)
        return std::nullopt;
    auto field = body.substr(firstColon + 1);
    // Without a second colon find returns npos and substr keeps the rest: "app: 1.4 :x" and
    // "app:1.4" both end up as "1.4".
    field = field.substr(0, field.find(':'));
    constexpr std::string_view blanks = " \t\r\n\v\f";
    const auto first = field.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return std::nullopt;
    const auto last = field.find_last_not_of(blanks);
    return std::string(field.substr(first, last - first + 1));
}

bool VersionCheck::isNewerVersion(std::string_view ownVersion, std::string_view latestVersion) {
    // Strictly less, so equal versions such as "1.02" and "1.2" do not count as newer.
    return compareVersions(ownVersion, latestVersion) < 0;
}
