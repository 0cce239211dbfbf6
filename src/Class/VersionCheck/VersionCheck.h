#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>

// The check for a newer version: the version file on the maker's web host holds
// "label:version[:more fields]", and versions are ordered with their digit runs taken as numbers.
namespace VersionCheck {
// Runs of digits compare as numbers (so 1.10 follows 1.9 and 1.02 equals 1.2), every other byte as
// itself; when one text is used up first it orders first.
std::strong_ordering compareVersions(std::string_view a, std::string_view b);

// The second ":"-separated field of the body with surrounding spaces, tabs and line ends removed.
// Absent when the body is not valid UTF-8, has no ":" or the field is blank.
std::optional<std::string> latestVersionFromBody(std::string_view body);

bool isNewerVersion(std::string_view ownVersion, std::string_view latestVersion);
} // namespace VersionCheck
