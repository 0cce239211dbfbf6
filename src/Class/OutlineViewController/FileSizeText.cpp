/*
 * Turns a byte count into text with two decimals, dividing by 1024 until the value is at most 1023
 * or the unit is TB; 1536 gives "1.50 KB".
 */
#include "FileSizeText.h"

#include <array>
#include <cstdio>

std::string stringFromFileSize(std::uint64_t bytes) {
    static constexpr std::array<const char*, 5> units{"Bytes", "KB", "MB", "GB", "TB"};
    float value = static_cast<float>(bytes);
    std::size_t unit = 0;
    if (bytes >= 1024) {
        do {
            value = value * (1.0f / 1024.0f);
            ++unit;
        } while (value > 1023.0f && unit + 1 < units.size());
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.2f %s", static_cast<double>(value), units[unit]);
    return text;
}
