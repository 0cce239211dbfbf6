#include "Diagnostics.h"

#include <cstdio>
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
    std::lock_guard lock(sinkMutex);
    currentSink()(line);
}

Diagnostics::Sink Diagnostics::setSink(Sink sink) {
    std::lock_guard lock(sinkMutex);
    auto previous = std::move(currentSink());
    currentSink() = sink ? std::move(sink) : Sink(writeToStandardError);
    return previous;
}
