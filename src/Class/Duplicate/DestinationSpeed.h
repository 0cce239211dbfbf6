#pragma once

#include "FileCopy/FileCopyJob.h"

#include <optional>
#include <string>
#include <vector>

// Each destination's own speed: its bytes over the time its writes and flushes took. All destinations
// advance together, so the run's speed is the slowest disk's; these texts tell which one it is.
namespace DestinationSpeed {

// Bytes a second, 0 where no time was spent.
double bytesPerSecond(const DestinationWork& work);

// The run log's closing line of one destination, e.g. "Slot-B: 128.4 GB written in 21:07 of disk time,
// 101 MB/s" (units of 1024, as every size the program shows).
std::string closingLine(const std::string& name, const DestinationWork& work);

// "Slot-C is slow: 12 MB/s" when the slowest destination writes at less than half the speed of the
// fastest; nothing before every destination has written something and the slowest has had a second of
// disk time, nor with fewer than two.
// names[i] is destination i's.
std::optional<std::string> slowNote(const std::vector<std::string>& names,
                                    const std::vector<DestinationWork>& work);

} // namespace DestinationSpeed
