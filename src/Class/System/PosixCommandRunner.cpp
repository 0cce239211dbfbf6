#include "PosixCommandRunner.h"

#include "Diagnostics.h"
#include "TextEncoding.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {
class Pipe {
public:
    ~Pipe() {
        closeRead();
        closeWrite();
    }
    bool open() {
        int fds[2];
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
        fd = -1;
    }
    int read_ = -1;
    int write_ = -1;
};

// Reads both pipes to their ends together, so that a child writing much to one of them never stalls.
void drain(Pipe& output, std::string& outputBytes, Pipe* errors, std::string& errorBytes) {
    std::array<pollfd, 2> fds{pollfd{output.readEnd(), POLLIN, 0},
                              pollfd{errors ? errors->readEnd() : -1, POLLIN, 0}};
    std::array<std::string*, 2> sinks{&outputBytes, &errorBytes};
    char buffer[65536];
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0)
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            else if (n == 0 || errno != EINTR)
                fds[i].fd = -1;
        }
    }
}
} // namespace

CommandResult PosixCommandRunner::run(const std::string& program, const std::vector<std::string>& arguments,
                                      StandardError standardError) {
    return runWithInput(program, arguments, {}, standardError);
}

CommandResult PosixCommandRunner::runWithInput(const std::string& program,
                                               const std::vector<std::string>& arguments,
                                               const std::string& inputText, StandardError standardError) {
    CommandResult result;
    Pipe input;
    Pipe output;
    Pipe errors;
    const bool captureErrors = standardError == StandardError::Capture;
    if (!input.open() || !output.open() || (captureErrors && !errors.open())) {
        Diagnostics::log("Could not create pipes for " + program + ": " + std::strerror(errno));
        return result;
    }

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

    pid_t pid = -1;
    const int spawnError = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    input.closeRead();
    output.closeWrite();
    errors.closeWrite();
    if (spawnError != 0) {
        Diagnostics::log("Could not run " + program + ": " + std::strerror(spawnError));
        return result;
    }
    // The input is small (a pipe holds 64 KiB), so it is written whole before the output is read; then the
    // child reads end-of-file.
    for (std::size_t written = 0; written < inputText.size();) {
        const ssize_t n = write(input.writeEnd(), inputText.data() + written, inputText.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += static_cast<std::size_t>(n);
    }
    input.closeWrite();

    std::string bytes;
    drain(output, bytes, captureErrors ? &errors : nullptr, result.errorOutput);

    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.started = true;
    // posix_spawn reports a program that exists but cannot be executed as exit status 127.
    if (WIFEXITED(status))
        result.exitStatus = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.exitStatus = 128 + WTERMSIG(status);
    if (TextEncoding::isValidUtf8(bytes))
        result.output = std::move(bytes);
    return result;
}
