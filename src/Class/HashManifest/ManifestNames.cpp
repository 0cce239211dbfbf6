/*
 * Turns a time, a root name and a sequence number into the texts a manifest history uses, and
 * reads the number back out of a file name. Both writers split the time through the same helper,
 * so they agree on the UTC day and hour. A root name is first cut to length and then stripped of
 * bytes a reader might not carry. No state is kept and the disk is not touched.
 */
#include "ManifestNames.h"

#include "System/TextEncoding.h"

#include <charconv>
#include <cstdio>

namespace {
// Counted in bytes. With a four-digit number a full name is 5 + 200 + 23 = 228 bytes, under the
// 255 that common file systems allow for one name.
constexpr std::size_t kLongestRootName = 200;

struct UtcFields {
    int year;
    unsigned month, day, hours, minutes, seconds;
};

// Flooring to the day, where a cast would round toward zero, keeps the time of day non-negative
// before 1970: -1 second gives 1969-12-31 23:59:59.
UtcFields utcFields(std::chrono::sys_seconds time) {
    const auto day = std::chrono::floor<std::chrono::days>(time);
    const std::chrono::year_month_day date{day};
    const std::chrono::hh_mm_ss clock{time - day};
    return {static_cast<int>(date.year()),
            static_cast<unsigned>(date.month()),
            static_cast<unsigned>(date.day()),
            static_cast<unsigned>(clock.hours().count()),
            static_cast<unsigned>(clock.minutes().count()),
            static_cast<unsigned>(clock.seconds().count())};
}

std::string_view cutAtCharacter(std::string_view text, std::size_t limit) {
    if (text.size() <= limit)
        return text;
    std::size_t end = limit;
    // text[end] is the first byte to be dropped. While it is a UTF-8 continuation byte (10xxxxxx)
    // the cut would split a character, so it moves back: a two-byte character at 199 and 200 is
    // dropped whole.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

// The name as a file name that any reader of the chain can carry: bytes that are not UTF-8 text, and
// controls, become "_".
std::string plainName(std::string_view name) {
    // Validity is judged for the whole name: a single bad byte turns every byte from 0x80 up into
    // "_". Cutting at a character boundary beforehand keeps a valid name valid here.
    const bool utf8 = TextEncoding::isValidUtf8(name);
    std::string plain;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        plain.push_back(byte < 0x20 || (!utf8 && byte >= 0x80) ? '_' : c);
    }
    return plain;
}
} // namespace

namespace ManifestNames {
std::string isoDateTime(std::chrono::sys_seconds time) {
    const UtcFields f = utcFields(time);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02u:%02u:%02u+00:00", f.year, f.month, f.day, f.hours,
                  f.minutes, f.seconds);
    return text;
}

std::string generationFileName(int sequenceNumber, std::string_view rootName,
                               std::chrono::sys_seconds created) {
    const UtcFields f = utcFields(created);
    char sequence[16];
    // Four digits is a minimum width: 12 gives "0012", 12345 keeps all five.
    std::snprintf(sequence, sizeof sequence, "%04d", sequenceNumber);
    char date[40];
    std::snprintf(date, sizeof date, "_%04d-%02u-%02u_%02u%02u%02uZ.mhl", f.year, f.month, f.day, f.hours,
                  f.minutes, f.seconds);
    const std::string_view name = rootName.empty() || rootName == "/" ? std::string_view("root") : rootName;
    return std::string(sequence) + "_" + plainName(cutAtCharacter(name, kLongestRootName)) + date;
}

std::optional<int> sequenceNumberOf(std::string_view fileName) {
    const auto underscore = fileName.find('_');
    if (underscore == 0 || underscore == std::string_view::npos || !fileName.ends_with(".mhl"))
        return std::nullopt;
    int number = 0;
    const auto [end, error] = std::from_chars(fileName.data(), fileName.data() + underscore, number);
    // The digits must run right up to the first underscore: "0012_a_b.mhl" gives 12, "12a_b.mhl"
    // nothing. Overflow, zero and negative numbers are refused too.
    if (error != std::errc() || end != fileName.data() + underscore || number <= 0)
        return std::nullopt;
    return number;
}
} // namespace ManifestNames
