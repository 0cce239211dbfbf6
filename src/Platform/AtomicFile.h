#pragma once

#include "Result.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace AtomicFile {
// Replaces the file's content all at once: writes a temporary file next to it, flushes it to disk and
// renames it over the file, so a reader sees the old content or the new one and never a part.
Failure write(const std::filesystem::path& file, std::string_view content);
// The whole file, refused when larger than the limit.
Result<std::string> read(const std::filesystem::path& file, std::size_t limit);
} // namespace AtomicFile
