/*
 * Sends each diagnostic line to one process-wide sink, standard error until another is set, with
 * one mutex over both delivery and exchange.
 */
#include "Diagnostics.h"

#include <syslog.h>

#include <cstdio>
#include <string>
#include <mutex>

namespace {
std::mutex sinkMutex;

void writeToStandardError(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

Diagnostics::Sink& currentSink() {
    static Diagnostics::Sink sink = writeToStandardError;
    return sink;
}
} // namespace

void Diagnostics::log(const std::string& line) {
    // Held while the sink runs, so a sink must not call log() or setSink() itself.
    std::lock_guard lock(sinkMutex);
    currentSink()(line);
}

Diagnostics::Sink Diagnostics::setSink(Sink sink) {
    std::lock_guard lock(sinkMutex);
    auto previous = std::move(currentSink());
    currentSink() = sink ? std::move(sink) : Sink(writeToStandardError);
    return previous;
}

Diagnostics::Sink Diagnostics::systemLogSink(const std::string& identity) {
    // openlog keeps the pointer it is given, so the name is kept for the rest of the run.
    static std::string name;
    ::closelog();
    // Changed only after closelog(), as syslog may still be using the old text's pointer.
    name = identity;
    ::openlog(name.c_str(), LOG_PID, LOG_USER);
    return [](const std::string& line) { ::syslog(LOG_INFO, "%s", line.c_str()); };
}
