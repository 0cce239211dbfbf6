/*
 * Turns each destination's bytes and disk time into short texts about its speed and picks out the
 * one that lags. bytesPerSecond() is the shared measure: closingLine() prints it for one
 * destination, slowNote() compares it across all of them. The helpers only format, and nothing is
 * kept between calls.
 */
#include "DestinationSpeed.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>

namespace DestinationSpeed {
namespace {
constexpr std::chrono::seconds kLeastMeasured{1};

std::string amount(double bytes) {
    static constexpr std::array<const char*, 5> units{"bytes", "KB", "MB", "GB", "TB"};
    std::size_t unit = 0;
    // Stops at the last unit, so larger amounts stay in TB with a growing number; 1536 becomes
    // "1.5 KB".
    while (bytes >= 1024.0 && unit + 1 < units.size()) {
        bytes /= 1024.0;
        ++unit;
    }
    char text[64];
    if (unit == 0)
        std::snprintf(text, sizeof text, "%.0f %s", bytes, units[unit]);
    else
        std::snprintf(text, sizeof text, "%.1f %s", bytes, units[unit]);
    return text;
}

std::string speed(double bytesPerSecond) {
    const double megabytes = bytesPerSecond / (1024.0 * 1024.0);
    char text[32];
    std::snprintf(text, sizeof text, megabytes < 10.0 ? "%.1f MB/s" : "%.0f MB/s", megabytes);
    return text;
}

std::string duration(std::chrono::nanoseconds time) {
    // The cast truncates, so half a second is added first to round to the nearest: 59.6 s shows as
    // "1:00".
    const auto total =
        std::chrono::duration_cast<std::chrono::seconds>(time + std::chrono::milliseconds(500)).count();
    char text[32];
    if (total >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(total / 3600),
                      static_cast<long long>(total / 60 % 60), static_cast<long long>(total % 60));
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(total / 60),
                      static_cast<long long>(total % 60));
    return text;
}
} // namespace

double bytesPerSecond(const DestinationWork& work) {
    const double seconds = std::chrono::duration<double>(work.diskTime).count();
    return seconds > 0 ? static_cast<double>(work.bytesWritten) / seconds : 0.0;
}

std::string closingLine(const std::string& name, const DestinationWork& work) {
    return name + ": " + amount(static_cast<double>(work.bytesWritten)) + " written in " +
           duration(work.diskTime) + " of disk time, " + speed(bytesPerSecond(work));
}

std::optional<std::string> slowNote(const std::vector<std::string>& names,
                                    const std::vector<DestinationWork>& work) {
    // The second test keeps names[slowest] in range.
    if (work.size() < 2 || names.size() < work.size())
        return std::nullopt;
    std::size_t slowest = 0;
    double fastest = 0.0;
    for (std::size_t i = 0; i < work.size(); ++i) {
        // One destination with nothing written or no time spent withdraws the whole note, since
        // its speed would count as 0 and make it the slowest.
        if (work[i].bytesWritten <= 0 || work[i].diskTime <= std::chrono::nanoseconds::zero())
            return std::nullopt;
        fastest = std::max(fastest, bytesPerSecond(work[i]));
        // Strictly less, so among equals the earliest destination is named.
        if (bytesPerSecond(work[i]) < bytesPerSecond(work[slowest]))
            slowest = i;
    }
    // A fast disk may take its bytes into the cache in no time at all; the slow one must have shown it.
    if (work[slowest].diskTime < kLeastMeasured || bytesPerSecond(work[slowest]) * 2.0 >= fastest)
        return std::nullopt;
    // Reached only when twice the slowest speed is still below the fastest: 40 against 100 MB/s is
    // reported, 50 against 100 is not.
    return names[slowest] + " is slow: " + speed(bytesPerSecond(work[slowest]));
}

} // namespace DestinationSpeed
