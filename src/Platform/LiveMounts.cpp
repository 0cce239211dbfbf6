#include "LiveMounts.h"

#include "AtomicFile.h"

#include "System/Diagnostics.h"
#include "System/TextEncoding.h"

#include <sstream>

namespace {
constexpr std::size_t maxFileSize = 16 * 1024 * 1024;
constexpr std::size_t quotedPrefix = 80;

std::string decodeOctal(const std::string& field) {
    std::string text;
    for (std::size_t i = 0; i < field.size(); ++i) {
        const bool escape =
            field[i] == '\\' && i + 3 < field.size() && field.find_first_not_of("01234567", i + 1) >= i + 4;
        if (escape) {
            text += static_cast<char>(std::stoi(field.substr(i + 1, 3), nullptr, 8));
            i += 3;
        } else {
            text += field[i];
        }
    }
    return text;
}
} // namespace

namespace LiveMounts {
std::vector<LiveMount> parse(const std::string& text) {
    std::vector<LiveMount> mounts;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty())
            continue;
        std::istringstream fields(line);
        std::vector<std::string> parts;
        for (std::string field; fields >> field;)
            parts.push_back(field);
        std::size_t separator = 6;
        while (separator < parts.size() && parts[separator] != "-")
            ++separator;
        if (parts.size() < 10 || separator + 2 >= parts.size() || parts[2].find(':') == std::string::npos) {
            Diagnostics::log("mountinfo: skipping a malformed line " +
                             TextEncoding::quotedForDisplay(line.substr(0, quotedPrefix)));
            continue;
        }
        mounts.push_back({parts[2], decodeOctal(parts[4]), decodeOctal(parts[separator + 1]),
                          decodeOctal(parts[separator + 2])});
    }
    return mounts;
}

std::vector<LiveMount> read(const std::string& file) {
    auto content = AtomicFile::read(file, maxFileSize);
    if (!content) {
        Diagnostics::log("mountinfo: " + content.error());
        return {};
    }
    return parse(content.value());
}
} // namespace LiveMounts
