#pragma once

#include <functional>
#include <string>

// The system log: single diagnostic lines. The program sends them to standard error (the journal picks
// them up there); tests may capture them.
namespace Diagnostics {
using Sink = std::function<void(const std::string& line)>;

void log(const std::string& line);
// Replaces the sink; returns the previous one so a test can put it back.
Sink setSink(Sink sink);
} // namespace Diagnostics
