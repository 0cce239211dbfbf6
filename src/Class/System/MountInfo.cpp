/*
 * Turns the text of a mount table into entries, one per line, and finds the real mount point
 * behind one that a tool printed with question marks. read() loads the file and hands the text to
 * parse(), which cuts each line into fields and passes the paths, the type and the source through
 * decode(). Decoding comes after splitting, so an escaped blank never breaks a path in two. Lines
 * and files that cannot be read become messages in errors, beside the entries that could be taken.
 */
#include "System/MountInfo.h"

#include <cerrno>
#include <charconv>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {
// Several spaces in a row separate like one, as no empty field is stored. The fields are views
// into line, so they must not outlive its text.
std::vector<std::string_view> splitAtSpaces(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (start < line.size()) {
        const std::size_t stop = line.find(' ', start);
        const std::size_t end = stop == std::string_view::npos ? line.size() : stop;
        if (end > start)
            fields.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    return fields;
}

// The whole text must be the number: for "12a" from_chars stops at the "a" and the result is
// false, though number may already hold 12.
bool readNumber(std::string_view text, int& number) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

bool isOctal(char c) {
    return c >= '0' && c <= '7';
}

// Whether a tool that shows unprintable bytes as "?" would print this text the way it was shown.
bool readsAs(const std::string& real, const std::string& shown) {
    // One "?" stands for exactly one byte, so texts of different length can never match.
    if (real.size() != shown.size())
        return false;
    for (std::size_t i = 0; i < real.size(); ++i) {
        if (shown[i] != '?' && shown[i] != real[i])
            return false;
    }
    return true;
}
} // namespace

std::string MountInfo::decode(std::string_view escaped) {
    std::string text;
    text.reserve(escaped.size());
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        // A first digit of at most 3 keeps the value within a byte: "\377" is 255, while "\400"
        // stays as it is. "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a space.
        if (escaped[i] == '\\' && i + 3 < escaped.size() && escaped[i + 1] <= '3' &&
            isOctal(escaped[i + 1]) && isOctal(escaped[i + 2]) && isOctal(escaped[i + 3])) {
            text += static_cast<char>((escaped[i + 1] - '0') * 64 + (escaped[i + 2] - '0') * 8 +
                                      (escaped[i + 3] - '0'));
            i += 3;
        } else {
            text += escaped[i];
        }
    }
    return text;
}

MountInfo MountInfo::parse(std::string_view text) {
    MountInfo table;
    std::size_t start = 0;
    int lineNumber = 0;
    while (start < text.size()) {
        std::size_t stop = text.find('\n', start);
        if (stop == std::string_view::npos)
            stop = text.size();
        const std::string_view line = text.substr(start, stop - start);
        start = stop + 1;
        ++lineNumber;
        if (line.empty())
            continue;
        const auto fields = splitAtSpaces(line);
        // The search starts behind the six fixed fields, so a "-" among those is not taken for the
        // separator.
        std::size_t separator = 6;
        while (separator < fields.size() && fields[separator] != "-")
            ++separator;
        Entry entry;
        // The separator test must come before fields[2] and fields[4] are read: it fails for short
        // lines and for lines without a "-", and so proves that these indexes exist.
        if (!readNumber(fields.empty() ? std::string_view() : fields[0], entry.mountId) ||
            separator + 2 >= fields.size() || fields[2].find(':') == std::string_view::npos ||
            fields[4].empty() || fields[4][0] != '/') {
            table.errors.push_back("Mount table line " + std::to_string(lineNumber) +
                                   " not understood: " + std::string(line));
            continue;
        }
        entry.majorMinor = fields[2];
        entry.root = decode(fields[3]);
        entry.mountPoint = decode(fields[4]);
        entry.fileSystemType = decode(fields[separator + 1]);
        entry.source = decode(fields[separator + 2]);
        table.entries.push_back(std::move(entry));
    }
    return table;
}

MountInfo MountInfo::read(const std::string& file) {
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        MountInfo table;
        table.errors.push_back("Cannot read the mount table " + file + ": " + std::strerror(errno));
        return table;
    }
    std::string text;
    char buffer[16384];
    while (true) {
        const ssize_t length = ::read(fd, buffer, sizeof buffer);
        if (length < 0 && errno == EINTR)
            continue;
        if (length <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(length));
    }
    close(fd);
    return parse(text);
}

std::optional<std::string> MountInfo::mountPointShownAs(const std::string& source,
                                                        const std::string& shown) const {
    // Where several mounts of the source fit, the first in table order is given.
    for (const Entry& entry : entries) {
        if (entry.source == source && readsAs(entry.mountPoint, shown))
            return entry.mountPoint;
    }
    return std::nullopt;
}
