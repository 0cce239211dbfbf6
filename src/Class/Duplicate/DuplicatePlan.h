#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The parts of a duplicate run that follow from what the window shows: the copy job's roots and items, and
// the texts the run shows. Plain values in, plain values out, so the window stays thin.
namespace DuplicatePlan {

// What one destination bay brings to a run: the real mount point of its volume (absent for an empty
// bay, a blank disk or a volume that is not mounted) and whether it is left out (too small).
struct BayState {
    std::optional<std::string> mountPoint;
    bool leftOut = false;
};

// The destination roots for the bays A..D: the volumes' own mount points, so that a copy never lands in
// a folder that merely carries the volume's name. Slot-A only when it is not the source; no bay left out,
// without a mounted volume, or holding the startup volume. Each root once, in bay order.
std::vector<std::string> destinationRoots(const std::array<BayState, 4>& bays, bool slotAisSource);

// What a copy without erase says about the blank disks it leaves out (bays "Slot-A".."Slot-D"); absent
// when there are none.
std::optional<std::string> blankBaysLeftOut(const std::vector<std::string>& bays);

// "Start Duplicating Files from SRC to DEST1 DEST2 ..."
std::string startLine(const std::string& sourceRoot, const std::vector<std::string>& destinations);

inline constexpr const char* kInsufficientTitle = "Insufficient Disk Space";
std::string insufficientAllText();
// overSizeVolume: the panel's list of too-small destinations (" Alpha Beta.").
std::string insufficientSomeText(const std::string& overSizeVolume);

inline constexpr const char* kNoEnclosureTitle = "Infomation";
inline constexpr const char* kNoEnclosureText = "You must select a Ulvane Storage Device first.";

inline constexpr const char* kClosingTitle = "File Copy Completed";
inline constexpr const char* kClosingSuccessText = "All files have been copied successfully.";
// The closing text of a run: the success text only when there was a destination and no file failed;
// otherwise it says what went wrong and where the run's log is.
std::string closingText(std::int64_t filesFailed, std::size_t destinationCount,
                        const std::string& logFilePath);

// What the window says of a run refused because two of its roots overlap (the refusal as
// overlapRefusal gives it): "The destination D and the source contain one another: nothing was copied."
std::string overlapText(const std::string& refusal);

// The line under the progress bars: the speed so far and, once it can be told, the time left, e.g.
// "85.20 MB/s, about 2 min left". bytesExpected 0 means the amount is not known.
std::string rateText(std::uint64_t bytesDone, std::uint64_t bytesExpected, double elapsedSeconds);

} // namespace DuplicatePlan
