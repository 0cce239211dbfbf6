#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "Result.h"
#include "System/FileHandle.h"

// A lock from systemd-logind that keeps the machine from suspending or going idle while a run lasts. The
// lock is one file descriptor: it ends when the descriptor closes, on release(), with the object or with
// the process, so a crash releases it too.
class SleepInhibitor {
public:
    // How long the program waits for logind before it runs without the lock.
    static constexpr std::chrono::milliseconds kTimeLimit{1000};

    // Holds nothing.
    SleepInhibitor() = default;

    // Asks logind on the system bus (empty: the standard address) for a "sleep:idle" lock in block mode,
    // with why as the reason the desktop shows. The failure is one line that says the machine may sleep.
    static Result<SleepInhibitor> take(const std::string& why, const std::string& systemBus = {});
    // The reason of a run's lock: "Duplicating N files".
    static std::string runReason(std::int64_t files);

    bool held() const { return lock_.valid(); }
    void release() { lock_.reset(); }

private:
    explicit SleepInhibitor(FileHandle lock) : lock_(std::move(lock)) {}

    FileHandle lock_;
};
