#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "System/MachineSettings.h"

// The parts of a duplicate run that follow from what the window shows: the copy job's roots and items, and
// the texts the run shows. Plain values in, plain values out, so the window stays thin.
namespace DuplicatePlan {

// What one destination bay shows: its volume name and whether it was painted as too small.
struct BayState {
    std::string volume;
    bool overSize = false;
};

// One row of the file list's outline.
struct Row {
    std::string fullPath;
    bool isExpand = false;
    int isChecked = 0; // 1 ticked, 0 not, -1 mixed
};

// The folder the chosen items lie under: the home folder for the startup volume (shown under the login
// name), else the volume's mount point.
std::string sourceRoot(const std::string& source, const MachineSettings& settings);

// The destination roots for the bays A..D: Slot-A only when it is not the source; no bay that shows
// "None", "Unformatted", no usable volume name, or the over-size mark. Each root once, in bay order.
std::vector<std::string> destinationRoots(const std::array<BayState, 4>& bays, bool slotAisSource,
                                          const MachineSettings& settings);

// The ticked rows that are not expanded; absent when the outline has no rows (the run cannot start).
std::optional<std::vector<std::string>> chosenItems(const std::vector<Row>& rows);

// True while the disk panel still shows its placeholders: no enclosure was chosen.
bool noEnclosureChosen(const std::string& source, const std::string& slotB, const std::string& slotC,
                       const std::string& slotD);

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

} // namespace DuplicatePlan
