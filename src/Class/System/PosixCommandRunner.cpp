/*
 * Runs a program and collects its output under a time limit and a size limit. runWithInput() opens
 * the pipes, spawns the child, writes its input and then lets drain() gather the output and
 * waitUntil() fetch the exit status, both against one deadline. When a limit is passed, the
 * child's process group is killed and the result carries a flag instead of partial output. The
 * parent has to close its copies of the child's pipe ends before draining, or end-of-file would
 * not arrive.
 */
#include "PosixCommandRunner.h"

#include "Diagnostics.h"
#include "FileIo.h"
#include "TextEncoding.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {
// Owns both descriptors and closes whichever is still open when it goes, so the early returns need
// no cleanup. A copy would close the same descriptors again, which is why drain() takes it by
// reference.
class Pipe {
public:
    ~Pipe() {
        closeRead();
        closeWrite();
    }
    bool open() {
        int fds[2];
        // The close-on-exec flag keeps these descriptors out of the program; the copies that dup2
        // makes for the standard streams do not carry it.
        if (pipe2(fds, O_CLOEXEC) != 0)
            return false;
        read_ = fds[0];
        write_ = fds[1];
        return true;
    }
    int readEnd() const { return read_; }
    int writeEnd() const { return write_; }
    void closeRead() { closeFd(read_); }
    void closeWrite() { closeFd(write_); }

private:
    static void closeFd(int& fd) {
        if (fd >= 0)
            close(fd);
        // With -1 marking a closed end, closing by hand and again in the destructor is harmless.
        fd = -1;
    }
    int read_ = -1;
    int write_ = -1;
};

// After its process group was killed, how long a command is waited for: a child stuck in an
// uninterruptible sleep (a dead mount) may never end, and must not hold the caller.
constexpr auto kGraceAfterKill = std::chrono::seconds(2);

enum class Stopped { No, TimedOut, OutputCut };

// Reads both pipes to their ends together, so that a child writing much to one of them never stalls,
// until the deadline or until a stream passes the output limit.
Stopped drain(Pipe& output, std::string& outputBytes, Pipe* errors, std::string& errorBytes,
              const CommandLimits& limits, std::chrono::steady_clock::time_point deadline) {
    // poll skips entries with a negative descriptor, so -1 stands both for errors that are not
    // captured and for a stream that has ended.
    std::array<pollfd, 2> fds{pollfd{output.readEnd(), POLLIN, 0},
                              pollfd{errors ? errors->readEnd() : -1, POLLIN, 0}};
    std::array<std::string*, 2> sinks{&outputBytes, &errorBytes};
    char buffer[65536];
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return Stopped::TimedOut;
        // One wait is capped at 60000 ms so that the count fits an int; with a later deadline the
        // loop simply goes round again.
        const int ready =
            poll(fds.data(), fds.size(), static_cast<int>(std::min<long long>(left.count(), 60000)));
        if (ready < 0 && errno != EINTR)
            return Stopped::No;
        for (std::size_t i = 0; ready > 0 && i < fds.size(); ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            // A hang-up also sets revents, without any data; read then returns 0 and the stream is
            // retired below.
            const ssize_t n =
                FileIo::retryInterrupted([&] { return read(fds[i].fd, buffer, sizeof buffer); });
            if (n > 0)
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            else
                fds[i].fd = -1;
            // Each stream is measured on its own, after appending, so it may pass the limit by up
            // to one buffer. Exactly outputLimit bytes are still accepted.
            if (sinks[i]->size() > limits.outputLimit)
                return Stopped::OutputCut;
        }
    }
    return Stopped::No;
}

// Waits for the child until the deadline; false when it has not ended by then.
bool waitUntil(pid_t pid, int& status, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        // waitpid has no timeout of its own, so it is asked without blocking every 10 ms.
        const pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid || (ended < 0 && errno != EINTR))
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// %g leaves out needless zeros: 1500 ms reads "1.5" and 30000 ms reads "30".
std::string seconds(std::chrono::milliseconds time) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(time.count()) / 1000.0);
    return text;
}
} // namespace

CommandResult PosixCommandRunner::run(const std::string& program, const std::vector<std::string>& arguments,
                                      StandardError standardError, const CommandLimits& limits) {
    // With empty input the program meets end-of-file at once instead of reading the caller's
    // standard input.
    return runWithInput(program, arguments, {}, standardError, limits);
}

CommandResult PosixCommandRunner::runWithInput(const std::string& program,
                                               const std::vector<std::string>& arguments,
                                               const std::string& inputText, StandardError standardError,
                                               const CommandLimits& limits) {
    CommandResult result;
    Pipe input;
    Pipe output;
    Pipe errors;
    const bool captureErrors = standardError == StandardError::Capture;
    if (!input.open() || !output.open() || (captureErrors && !errors.open())) {
        Diagnostics::log("Could not create pipes for " + program + ": " + std::strerror(errno));
        return result;
    }

    // The pointers refer to the caller's strings, which must stay unchanged until the spawn
    // returns; the list has to end with a null pointer.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input.readEnd(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output.writeEnd(), STDOUT_FILENO);
    if (captureErrors)
        posix_spawn_file_actions_adddup2(&actions, errors.writeEnd(), STDERR_FILENO);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Group 0 makes the child the leader of a new group whose ID is its own pid; the kill(-pid)
    // further down relies on that.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);

    pid_t pid = -1;
    const int spawnError = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    input.closeRead();
    output.closeWrite();
    errors.closeWrite();
    // posix_spawn returns its error number, so that is reported and not errno.
    if (spawnError != 0) {
        Diagnostics::log("Could not run " + program + ": " + std::strerror(spawnError));
        return result;
    }
    // The input is small (a pipe holds 64 KiB), so it is written whole before the output is read; then the
    // child reads end-of-file.
    FileIo::writeAll(input.writeEnd(), inputText.data(), inputText.size());
    input.closeWrite();

    // One deadline covers both reading and waiting, so the two together cannot take twice the
    // limit.
    const auto deadline = std::chrono::steady_clock::now() + limits.timeLimit;
    std::string bytes;
    Stopped stopped =
        drain(output, bytes, captureErrors ? &errors : nullptr, result.errorOutput, limits, deadline);
    int status = 0;
    // A child that closed its output may still go on running.
    if (stopped == Stopped::No && !waitUntil(pid, status, deadline))
        stopped = Stopped::TimedOut;
    if (stopped != Stopped::No) {
        kill(-pid, SIGKILL);
        result.timedOut = stopped == Stopped::TimedOut;
        result.outputCut = stopped == Stopped::OutputCut;
        Diagnostics::log(program +
                         (result.timedOut
                              ? " did not finish within " + seconds(limits.timeLimit) + " s"
                              : " wrote more than " + std::to_string(limits.outputLimit) + " bytes") +
                         "; it was stopped");
        // The thread holds its own copy of pid, because it goes on after this call has returned.
        if (!waitUntil(pid, status, std::chrono::steady_clock::now() + kGraceAfterKill)) {
            Diagnostics::log(program + " did not end when it was stopped; it is no longer waited for");
            // Reaped whenever it ends, so that it leaves no zombie behind.
            std::thread([pid] {
                int ignored = 0;
                while (waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
                }
            }).detach();
        }
        result.started = true;
        // The shell's convention for a death by signal: 128 + 9 = 137.
        result.exitStatus = 128 + SIGKILL;
        result.errorOutput.clear();
        return result;
    }
    result.started = true;
    // posix_spawn reports a program that exists but cannot be executed as exit status 127.
    if (WIFEXITED(status))
        result.exitStatus = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.exitStatus = 128 + WTERMSIG(status);
    // output is filled only with valid UTF-8; outputBytes gets the raw bytes in either case. The
    // copy has to come before the move below.
    if (TextEncoding::isValidUtf8(bytes))
        result.output = bytes;
    result.outputBytes = std::move(bytes);
    return result;
}
