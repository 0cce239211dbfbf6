/*
 * Works out which bays a duplicate run copies to and words the messages shown before, during and
 * after it. Each function depends on its arguments alone and keeps no state, so they can be called
 * in any order. The caller supplies the facts, such as failure counts, byte counts and the refusal
 * text, and gets back roots or finished sentences.
 */
#include "Duplicate/DuplicatePlan.h"

#include <algorithm>

#include "OutlineViewController/FileSizeText.h"

namespace DuplicatePlan {

std::vector<std::string> destinationRoots(const std::array<BayState, 4>& bays, bool slotAisSource) {
    std::vector<std::string> roots;
    for (std::size_t i = 0; i < bays.size(); ++i) {
        const BayState& bay = bays[i];
        if ((i == 0 && slotAisSource) || bay.leftOut || !bay.mountPoint || bay.mountPoint->empty() ||
            *bay.mountPoint == "/")
            continue;
        // Two bays showing the same mount point yield one root, so the files are not copied there
        // twice.
        if (std::find(roots.begin(), roots.end(), *bay.mountPoint) == roots.end())
            roots.push_back(*bay.mountPoint);
    }
    return roots;
}

std::string startLine(const std::string& sourceRoot, const std::vector<std::string>& destinations) {
    auto line = "Start Duplicating Files from " + sourceRoot + " to";
    for (const auto& destination : destinations)
        line += " " + destination;
    return line;
}

std::string insufficientAllText() {
    return "There is insufficient free disk space on the destination drive(s).";
}

std::string insufficientSomeText(const std::string& overSizeVolume) {
    return "There is insufficient free disk space on the destination drive(s)" + overSizeVolume +
           "\n\nPress OK to continue duplicating to the remaining drive(s).";
}

std::string closingText(std::int64_t filesFailed, std::size_t destinationCount,
                        const std::string& logFilePath) {
    // Tested before the failure count: with no destination nothing can fail, and a count of 0
    // would otherwise read as success.
    if (destinationCount == 0)
        return "No destination disk could take the files, so nothing was copied.\n\nThe run's log: " +
               logFilePath;
    if (filesFailed <= 0)
        return kClosingSuccessText;
    const auto count = std::to_string(filesFailed);
    return (filesFailed == 1 ? "1 file was" : count + " files were") +
           " not copied completely (not read, created, written or verified on every destination)."
           "\n\nThe run's log lists each one: " +
           logFilePath;
}

std::string overlapText(const std::string& refusal) {
    std::string text = refusal + ": nothing was copied.";
    // overlapRefusal() words its reason to stand mid-sentence, so the leading "the" is capitalised
    // here.
    if (text.starts_with("the "))
        text[0] = 'T';
    return text;
}

std::string rateText(std::uint64_t bytesDone, std::uint64_t bytesExpected, double elapsedSeconds) {
    // Too early for a meaningful speed; this also keeps the rate above zero for the division
    // below.
    if (elapsedSeconds < 0.5 || bytesDone == 0)
        return "";
    const double rate = static_cast<double>(bytesDone) / elapsedSeconds;
    auto text = stringFromFileSize(static_cast<std::uint64_t>(rate)) + "/s";
    // Covers an unknown amount (0) as well as a finished one, and keeps the unsigned subtraction
    // below from wrapping.
    if (bytesExpected <= bytesDone)
        return text;
    const auto left = static_cast<std::int64_t>(static_cast<double>(bytesExpected - bytesDone) / rate + 0.5);
    // Seconds are already rounded. Minutes are rounded to the nearest, so 90 s gives 2 min; from
    // an hour up the spare seconds are dropped, so 7000 s gives 1 h 56 min.
    if (left < 60)
        text += ", about " + std::to_string(left) + " s left";
    else if (left < 3600)
        text += ", about " + std::to_string((left + 30) / 60) + " min left";
    else
        text +=
            ", about " + std::to_string(left / 3600) + " h " + std::to_string(left % 3600 / 60) + " min left";
    return text;
}

std::optional<std::string> blankBaysLeftOut(const std::vector<std::string>& bays) {
    if (bays.empty())
        return std::nullopt;
    std::string list;
    // Commas go between the bays and "and" before the last: "Slot-B, Slot-C and Slot-D".
    for (std::size_t i = 0; i < bays.size(); ++i)
        list += (i == 0 ? "" : i + 1 == bays.size() ? " and " : ", ") + bays[i];
    const bool one = bays.size() == 1;
    return list + (one ? " holds a blank disk and is" : " hold blank disks and are") +
           " left out: tick \"Erase destination disk(s)\" to copy onto " + (one ? "it." : "them.");
}

} // namespace DuplicatePlan
