#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "System/MachineSettings.h"

// The run log: one text file per run in the documents folder, one time-stamped record per message.
// Appends are serialised, and each record reaches the file whole in one write, so records from the copy
// worker and the main thread never split or overwrite each other. A record that cannot be written is
// dropped, and the first such failure of the current file is kept for the caller to report. Only a
// regular file is written to, and it is opened without blocking: a FIFO nobody reads or a device in its
// place never holds the writer up.
class LogData {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    explicit LogData(const MachineSettings& settings, Clock clock = std::chrono::system_clock::now);

    // Takes the first file name; called once at start-up.
    void initLogFile();
    // Takes a new file name from the clock ("yyyyMMdd-HHmmss-Log.txt"); creates no file.
    void updataLogFileName();
    // Appends "[yyyy/MM/dd HH:mm:ss]: message\n" to the current file, creating it when missing.
    void ToLogFile(const std::string& message);
    // Writes to the given file from now on instead of a name from the clock.
    void useLogFilePath(const std::string& path);

    // Why a record of the current file was not written ("No space left on device"); absent while every
    // record has been.
    std::optional<std::string> writeFailure() const;

    std::string logFilePath() const;
    std::string logFile() const;

    // The local time written with the pattern, e.g. "%Y%m%d-%H%M%S".
    static std::string formatLocalTime(std::chrono::system_clock::time_point time, const char* pattern);

private:
    const std::string documentsFolder_;
    const Clock clock_;
    mutable std::mutex mutex_;
    std::string logFilePath_;
    std::string logFile_;
    std::optional<std::string> writeFailure_;
};
