#pragma once

#include <string>
#include <string_view>

namespace TextEncoding {
bool isValidUtf8(std::string_view bytes);
// For one-line messages and log records: control characters become \n, \t or \xHH, bytes that are not
// valid UTF-8 become \xHH and a backslash becomes \\; every other character stays as it is.
std::string escapedForDisplay(std::string_view bytes);
// The same in double quotes, for naming a thing inside a message.
std::string quotedForDisplay(std::string_view bytes);
} // namespace TextEncoding
