#include "Duplicate/DestinationSpeed.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {
constexpr std::int64_t MiB = 1048576;
constexpr std::int64_t GiB = 1024 * MiB;
} // namespace

TEST(DestinationSpeedTest, ClosingLineGivesAmountDiskTimeAndSpeed) {
    const struct {
        DestinationWork work;
        const char* line;
    } cases[] = {
        {{static_cast<std::int64_t>(128.4 * GiB), 1267s},
         "Slot-B: 128.4 GB written in 21:07 of disk time, 104 MB/s"},
        {{3 * GiB, 2h + 5min + 9s}, "Slot-B: 3.0 GB written in 2:05:09 of disk time, 0.4 MB/s"},
        {{512, 0s}, "Slot-B: 512 bytes written in 0:00 of disk time, 0.0 MB/s"},
        {{0, 0s}, "Slot-B: 0 bytes written in 0:00 of disk time, 0.0 MB/s"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DestinationSpeed::closingLine("Slot-B", c.work), c.line);
}

TEST(DestinationSpeedTest, SlowNoteNamesTheSlowestOnlyBelowHalfOfTheFastest) {
    const std::vector<std::string> names{"Slot-B", "Slot-C", "Slot-D"};
    const struct {
        std::vector<DestinationWork> work;
        std::optional<std::string> note;
    } cases[] = {
        {{{100 * MiB, 1s}, {24 * MiB, 2s}, {90 * MiB, 1s}}, "Slot-C is slow: 12 MB/s"},
        // Exactly half is not slow.
        {{{100 * MiB, 1s}, {100 * MiB, 2s}}, std::nullopt},
        // The slow one has not had a second of disk time yet.
        {{{100 * MiB, 1s}, {1 * MiB, 500ms}}, std::nullopt},
        // A fast disk may take its bytes into the cache in almost no time.
        {{{100 * MiB, 10ms}, {10 * MiB, 1s}}, "Slot-C is slow: 10 MB/s"},
        // One destination has not written yet, or there is only one.
        {{{100 * MiB, 2s}, {0, 0s}}, std::nullopt},
        {{{1 * MiB, 20s}}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DestinationSpeed::slowNote(names, c.work), c.note);
}
