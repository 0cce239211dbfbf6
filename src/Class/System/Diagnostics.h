#pragma once

#include <functional>
#include <string>

// The system log: single diagnostic lines. They go to standard error unless the program sends them to
// the system logger (syslog, which the journal reads); tests may capture them.
namespace Diagnostics {
using Sink = std::function<void(const std::string& line)>;

void log(const std::string& line);
// Replaces the sink; returns the previous one so a test can put it back. An empty sink is standard error.
Sink setSink(Sink sink);
// A sink that hands every line to syslog under the given name, at the informational level.
Sink systemLogSink(const std::string& identity);
} // namespace Diagnostics
