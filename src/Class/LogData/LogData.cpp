/*
 * Keeps the path of the current log file and appends time-stamped records to it. The path, the
 * bare name and the first write failure share one mutex and are replaced together, so a failure
 * always belongs to the file now in use. The file is opened and closed for each record; no
 * descriptor is held in between.
 */
#include "LogData.h"

#include "System/FileIo.h"

#include <cerrno>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

LogData::LogData(const MachineSettings& settings, Clock clock)
    : documentsFolder_(settings.documentsFolder), clock_(std::move(clock)) {}

std::string LogData::formatLocalTime(std::chrono::system_clock::time_point time, const char* pattern) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char text[64];
    // strftime returns 0 when the result does not fit and leaves the buffer unspecified; building
    // the string from the length then gives an empty text.
    const std::size_t length = std::strftime(text, sizeof text, pattern, &local);
    return std::string(text, length);
}

void LogData::initLogFile() {
    updataLogFileName();
}

void LogData::updataLogFileName() {
    std::string name = formatLocalTime(clock_(), "%Y%m%d-%H%M%S") + "-Log.txt";
    std::lock_guard lock(mutex_);
    logFilePath_ = documentsFolder_ + "/" + name;
    logFile_ = std::move(name);
    writeFailure_.reset();
}

void LogData::useLogFilePath(const std::string& path) {
    std::lock_guard lock(mutex_);
    logFilePath_ = path;
    // "/tmp/a.txt" gives "a.txt"; a path without a slash is its own name.
    const auto slash = path.rfind('/');
    logFile_ = slash == std::string::npos ? path : path.substr(slash + 1);
    writeFailure_.reset();
}

std::optional<std::string> LogData::writeFailure() const {
    std::lock_guard lock(mutex_);
    return writeFailure_;
}

std::string LogData::logFilePath() const {
    std::lock_guard lock(mutex_);
    return logFilePath_;
}

std::string LogData::logFile() const {
    std::lock_guard lock(mutex_);
    return logFile_;
}

void LogData::ToLogFile(const std::string& message) {
    const std::string record = "[" + formatLocalTime(clock_(), "%Y/%m/%d %H:%M:%S") + "]: " + message + "\n";
    std::lock_guard lock(mutex_);
    // Before a file has been chosen, a message is dropped without counting as a failure.
    if (logFilePath_.empty())
        return;
    // O_APPEND places each write at the file's current end, and O_CREAT brings back a file deleted
    // since the last record.
    const int fd =
        ::open(logFilePath_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0644);
    struct stat st;
    const char* failure = nullptr;
    // A FIFO without a reader refuses a non-blocking open with ENXIO.
    if (fd < 0)
        failure = errno == ENXIO ? "not a regular file" : std::strerror(errno);
    else if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        failure = "not a regular file";
    else if (!FileIo::writeAll(fd, record.data(), record.size()))
        failure = std::strerror(errno);
    // close can report a write error that surfaced late. An earlier cause takes precedence over
    // it.
    if (fd >= 0 && ::close(fd) != 0 && !failure)
        failure = std::strerror(errno);
    // The text is copied into the string while the lock is held; later failures leave the first in
    // place.
    if (failure && !writeFailure_)
        writeFailure_ = failure;
}
