/*
 * Compares the top level of a parsed JSON document with what its reader expects and returns the
 * first mismatch as a message, or std::nullopt when there is none.
 */
#include "WorldFileFormat.h"

#include "System/TextEncoding.h"

#include <algorithm>

Failure WorldFileFormat::checkHeader(const nlohmann::json& document, const std::string& what,
                                     std::string_view formatName, int formatVersion,
                                     std::initializer_list<std::string_view> keys) {
    if (!document.is_object())
        return what + " must be a JSON object";
    // Keys come before the format test, so a misspelt "format" is reported under the name it was
    // written with.
    for (const auto& [key, ignored] : document.items()) {
        if (std::find(keys.begin(), keys.end(), key) == keys.end())
            return "unknown key " + TextEncoding::quotedForDisplay(key) + " at the top level";
    }
    const auto format = document.find("format");
    if (format == document.end() || !format->is_string() || format->get<std::string>() != formatName)
        return "\"format\" must be \"" + std::string(formatName) + "\"";
    const auto version = document.find("version");
    // A version written as 1.0 is a floating-point number and is refused, though it equals 1.
    if (version == document.end() || !version->is_number_integer() || *version != formatVersion)
        return "\"version\" must be " + std::to_string(formatVersion);
    return std::nullopt;
}
