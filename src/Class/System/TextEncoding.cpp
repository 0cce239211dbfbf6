#include "TextEncoding.h"

#include <cstdint>
#include <cstdio>

namespace {
// Length of the valid UTF-8 sequence starting at bytes[i], or 0 when there is none.
std::size_t sequenceLength(std::string_view bytes, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(bytes[k]); };
    const std::uint8_t lead = byte(i);
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    std::uint32_t codePoint = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        codePoint = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        codePoint = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        codePoint = lead & 0x07;
    } else {
        return 0;
    }
    if (i + length > bytes.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        codePoint = (codePoint << 6) | (byte(i + k) & 0x3F);
    }
    const bool overlong = (length == 2 && codePoint < 0x80) || (length == 3 && codePoint < 0x800) ||
                          (length == 4 && codePoint < 0x10000);
    if (overlong || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return 0;
    return length;
}

void appendHex(std::string& out, std::uint8_t value) {
    char buffer[5];
    std::snprintf(buffer, sizeof buffer, "\\x%02X", value);
    out += buffer;
}
} // namespace

bool TextEncoding::isValidUtf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const auto length = sequenceLength(bytes, i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

std::string TextEncoding::escapedForDisplay(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const auto length = sequenceLength(bytes, i);
        const auto lead = static_cast<std::uint8_t>(bytes[i]);
        if (length == 0) {
            appendHex(out, lead);
            ++i;
            continue;
        }
        if (length == 1 && lead == '\\')
            out += "\\\\";
        else if (length == 1 && lead == '\n')
            out += "\\n";
        else if (length == 1 && lead == '\t')
            out += "\\t";
        else if (length == 1 && (lead < 0x20 || lead == 0x7F))
            appendHex(out, lead);
        else
            out.append(bytes.substr(i, length));
        i += length;
    }
    return out;
}

std::string TextEncoding::quotedForDisplay(std::string_view bytes) {
    return "\"" + escapedForDisplay(bytes) + "\"";
}
