#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

// The names and date texts of a manifest history.
namespace ManifestNames {
inline constexpr std::string_view kChainFileName = "ascmhl_chain.xml";

// ISO 8601 in UTC with its offset: "2026-12-31T00:47:05+00:00".
std::string isoDateTime(std::chrono::sys_seconds time);
// "NNNN_<root name>_<yyyy-mm-dd>_<HHMMSS>Z.mhl" in UTC; a root name too long for a file name is cut at
// a character boundary, bytes that are not UTF-8 and controls become "_", and the file system root is
// called "root".
std::string generationFileName(int sequenceNumber, std::string_view rootName,
                               std::chrono::sys_seconds created);
// The sequence number a generation file name starts with; nothing for any other name.
std::optional<int> sequenceNumberOf(std::string_view fileName);
} // namespace ManifestNames
