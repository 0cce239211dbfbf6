#pragma once

#include <chrono>
#include <functional>

class QApplication;

// The one QApplication of a Qt test program, made on first use (offscreen under CTest).
QApplication& qtTestApp();
// Runs the Qt event loop until condition holds or the deadline passes; returns condition().
bool processEventsUntil(const std::function<bool()>& condition,
                        std::chrono::milliseconds timeout = std::chrono::seconds(10));
