#pragma once

#include <optional>
#include <string>
#include <string_view>

// The edition key ("Ulvane" or "Corvaline") and what it changes in the windows.
namespace Edition {
inline constexpr std::string_view corvaline = "Corvaline";

// The edition line of the main window: "for Corvaline" in that edition; absent (hidden, empty) otherwise.
std::optional<std::string> editionLine(std::string_view edition);
// The second edition greets the user with its banner window at start-up.
bool showsBannerWindow(std::string_view edition);
} // namespace Edition
