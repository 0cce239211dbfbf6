#pragma once

#include <optional>
#include <string>
#include <string_view>

// The edition key ("Ulvane" or "Corvaline") and what it changes in the windows.
namespace Edition {
inline constexpr std::string_view ulvane = "Ulvane";
inline constexpr std::string_view corvaline = "Corvaline";
inline constexpr std::string_view keys[] = {ulvane, corvaline};

// Whether the text is one of the edition keys (exactly, case included).
bool isKey(std::string_view text);
// The keys for a message: "Ulvane, Corvaline".
std::string keyList();

// The edition line of the main window: "for Corvaline" in that edition; absent (hidden, empty) otherwise.
std::optional<std::string> editionLine(std::string_view edition);
// The second edition greets the user with its banner window at start-up.
bool showsBannerWindow(std::string_view edition);
} // namespace Edition
