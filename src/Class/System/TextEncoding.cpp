/*
 * Checks UTF-8 and turns arbitrary bytes into text fit for one line of a message. sequenceLength()
 * carries most of it: validation steps along by its result, escaping takes its 0 as the sign to
 * show a single byte in hexadecimal, and prefixOf() uses it to cut between characters. The bounded
 * and quoted forms cut first and escape afterwards, so their limit counts input bytes and the
 * result may be longer.
 */
#include "TextEncoding.h"

#include <algorithm>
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
    // The lead byte gives the length and the top bits of the code point. For C3 A9 the lead leaves
    // 3, and the loop below makes it 3 * 64 + 0x29 = 0xE9.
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
    // A sequence cut off by the end of the text is refused here, before its missing bytes would be
    // read.
    if (i + length > bytes.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        codePoint = (codePoint << 6) | (byte(i + k) & 0x3F);
    }
    // A code point must use its shortest form: C0 AF would decode to 0x2F, which fits one byte,
    // and is refused. So are surrogates and values above 0x10FFFF.
    const bool overlong = (length == 2 && codePoint < 0x80) || (length == 3 && codePoint < 0x800) ||
                          (length == 4 && codePoint < 0x10000);
    if (overlong || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return 0;
    return length;
}

// The code point of the valid sequence of length bytes at bytes[i].
std::uint32_t codePointAt(std::string_view bytes, std::size_t i, std::size_t length) {
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(bytes[k]); };
    if (length == 1)
        return byte(i);
    // The shift yields the mask for the lead byte: 0x1F for two bytes, 0x0F for three, 0x07 for
    // four.
    std::uint32_t codePoint = byte(i) & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k)
        codePoint = (codePoint << 6) | (byte(i + k) & 0x3F);
    return codePoint;
}

// Characters that change how the text around them is shown: the C1 controls (NEL, CSI, ...) and the
// bidirectional embeddings, overrides and isolates, which can make a name read backwards.
bool isHiddenControl(std::uint32_t codePoint) {
    return (codePoint >= 0x80 && codePoint <= 0x9F) || (codePoint >= 0x202A && codePoint <= 0x202E) ||
           (codePoint >= 0x2066 && codePoint <= 0x2069);
}

void appendCodePoint(std::string& out, std::uint32_t codePoint) {
    char buffer[12];
    std::snprintf(buffer, sizeof buffer, "\\u%04X", static_cast<unsigned>(codePoint));
    out += buffer;
}

// The longest prefix of at most limit bytes that does not cut a UTF-8 sequence in two.
std::string_view prefixOf(std::string_view bytes, std::size_t limit) {
    if (bytes.size() <= limit)
        return bytes;
    std::size_t end = 0;
    while (end < limit) {
        // An invalid byte counts as one, so the loop always advances. With a limit of 4, a
        // one-byte character followed by two of two bytes gives a prefix of 3, since the last
        // would reach 5.
        const std::size_t length = std::max<std::size_t>(sequenceLength(bytes, end), 1);
        if (end + length > limit)
            break;
        end += length;
    }
    return bytes.substr(0, end);
}

std::string sizeNote(std::size_t size) {
    return "... (" + std::to_string(size) + " bytes)";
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
        // Just one byte is passed over, so a valid character right behind a broken one is still
        // shown as itself.
        if (length == 0) {
            appendHex(out, lead);
            ++i;
            continue;
        }
        // The backslash is doubled so that a name holding a real backslash and "n" can be told
        // from one holding a newline.
        if (length == 1 && lead == '\\')
            out += "\\\\";
        else if (length == 1 && lead == '\n')
            out += "\\n";
        else if (length == 1 && lead == '\t')
            out += "\\t";
        else if (length == 1 && (lead < 0x20 || lead == 0x7F))
            appendHex(out, lead);
        else if (length > 1 && isHiddenControl(codePointAt(bytes, i, length)))
            appendCodePoint(out, codePointAt(bytes, i, length));
        else
            out.append(bytes.substr(i, length));
        i += length;
    }
    return out;
}

std::string TextEncoding::boundedForDisplay(std::string_view bytes, std::size_t limit) {
    const auto prefix = prefixOf(bytes, limit);
    return escapedForDisplay(prefix) + (prefix.size() < bytes.size() ? sizeNote(bytes.size()) : "");
}

std::string TextEncoding::quotedForDisplay(std::string_view bytes) {
    const auto prefix = prefixOf(bytes, kDisplayPrefix);
    return "\"" + escapedForDisplay(prefix) + "\"" +
           (prefix.size() < bytes.size() ? sizeNote(bytes.size()) : "");
}

char TextEncoding::hexDigit(unsigned value) {
    // The mask keeps the index inside the sixteen digits, whatever the value.
    return "0123456789abcdef"[value & 0xf];
}

int TextEncoding::hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
