#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

// A program running beside the test, its standard output and error on pipes that are read only when the
// test asks (an unread pipe soon blocks a talkative program); killed at the end unless it has finished.
class BackgroundProcess {
public:
    // environment: NAME=value entries added to the test's own; inChild runs in the child before the
    // program starts (limits, signal dispositions).
    BackgroundProcess(const std::string& program, const std::vector<std::string>& arguments,
                      const std::vector<std::string>& environment = {},
                      const std::function<void()>& inChild = {});
    ~BackgroundProcess();
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;

    // Reads both streams until the standard output read so far satisfies done (true), or it ends or the
    // deadline passes (false).
    bool readOutputUntil(const std::function<bool(const std::string& output)>& done,
                         std::chrono::milliseconds timeout = std::chrono::seconds(30));
    bool readOutputUntil(const std::string& text,
                         std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // Drains both streams and waits for the exit: the exit code, or nothing on a timeout or a signal.
    // Reads what both streams hold now, without waiting.
    void readAvailable();
    std::optional<int> finish(std::chrono::milliseconds timeout = std::chrono::seconds(60));
    void signal(int number);
    // Nobody reads standard output from now on.
    void closeOutput();

    const std::string& output() const { return out_; }
    const std::string& errorOutput() const { return err_; }

private:
    enum class Read { some, nothing, ended };
    // Waits up to waitMs for either stream and reads what is there.
    Read readSome(int waitMs);

    pid_t pid_ = -1;
    int outFd_ = -1;
    int errFd_ = -1;
    std::string out_;
    std::string err_;
    std::optional<int> status_;
};
