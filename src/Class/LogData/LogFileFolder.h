#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

// What the log browser does to the documents folder: which names are logs, listing, reading, removing.
namespace LogFileFolder {
// Not hidden (no leading ".") and containing "Log.txt" anywhere; nothing else about the entry counts.
bool isLogFileName(std::string_view name);

// The log names in the folder; empty when it is missing or cannot be read. Newest first when sorted:
// names begin with the start time, so a descending byte-wise order puts the latest run on top.
std::vector<std::string> logFileNames(const std::string& folder, bool newestFirst);

// Whether the user may remove the entry: its folder must be writable and searchable.
bool mayDelete(const std::string& path);
// The failure's description, or absent when the entry was removed.
std::optional<std::string> removeLogFile(const std::string& path);

// The whole file as UTF-8 text; absent when it cannot be read or is not valid UTF-8, or when a stop
// is requested while it is read.
std::optional<std::string> readLogText(const std::string& path, std::stop_token stop = {});
} // namespace LogFileFolder
