#pragma once

#include "System/Diagnostics.h"

#include <mutex>
#include <string>
#include <vector>

// Collects the diagnostic lines written while it lives, from any thread, and puts the old sink back.
class DiagnosticsCapture {
public:
    DiagnosticsCapture()
        : previous_(Diagnostics::setSink([this](const std::string& line) {
              std::lock_guard lock(mutex_);
              lines_.push_back(line);
          })) {}
    ~DiagnosticsCapture() { Diagnostics::setSink(previous_); }
    DiagnosticsCapture(const DiagnosticsCapture&) = delete;
    DiagnosticsCapture& operator=(const DiagnosticsCapture&) = delete;

    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
    Diagnostics::Sink previous_;
};
