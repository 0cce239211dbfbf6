#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace TextEncoding {
bool isValidUtf8(std::string_view bytes);
// How much of an offending value an error message quotes.
inline constexpr std::size_t kDisplayPrefix = 120;

// For one-line messages and log records: control characters become \n, \t or \xHH, the C1 controls
// and the bidirectional overrides and isolates \uHHHH, bytes that are not valid UTF-8 become \xHH and a
// backslash becomes \\; every other character stays as it is.
std::string escapedForDisplay(std::string_view bytes);
// The same for at most limit bytes of the text, followed by its length where it is longer.
std::string boundedForDisplay(std::string_view bytes, std::size_t limit = kDisplayPrefix);
// In double quotes and bounded, for naming a thing inside a message.
std::string quotedForDisplay(std::string_view bytes);

// Lower-case hexadecimal digit of the low four bits, and the value of a hexadecimal digit of either case
// (-1 for any other character).
char hexDigit(unsigned value);
int hexValue(char c);
} // namespace TextEncoding
