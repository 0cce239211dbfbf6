/*
 * Forks and executes a program with its standard output and error on two pipes, and collects what
 * it writes in out_ and err_. Every read goes through readSome, which closes a descriptor and sets
 * it to -1 at end of file; both at -1 means the streams have ended. The waiting methods call it in
 * steps of 20 ms, so a deadline is noticed soon after it passes. finish reaps the process and sets
 * status_, which tells the destructor that nothing is left to kill.
 */
#include "BackgroundProcess.h"

#include <cerrno>
#include <csignal>
#include <stdexcept>
#include <string_view>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

BackgroundProcess::BackgroundProcess(const std::string& program, const std::vector<std::string>& arguments,
                                     const std::vector<std::string>& environment,
                                     const std::function<void()>& inChild) {
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    // Everything exec needs is made before the fork.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& entry : environment)
        envp.push_back(const_cast<char*>(entry.c_str()));
    // The compared name keeps its '=': "PATH=/x" replaces an inherited "PATH=/bin" but leaves
    // "PATHEXT=..." alone. Each entry therefore needs an '='.
    const auto replaced = [&](std::string_view inherited) {
        for (const auto& entry : environment) {
            const std::string_view name = std::string_view(entry).substr(0, entry.find('=') + 1);
            if (inherited.starts_with(name))
                return true;
        }
        return false;
    };
    for (char** entry = environ; *entry; ++entry) {
        if (!replaced(*entry))
            envp.push_back(*entry);
    }
    envp.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    // dup2 gives copies without the close-on-exec flag, so the program keeps only descriptors 1
    // and 2 of the pipes. If execve fails, _exit leaves without running the parent's exit
    // handlers, and finish reports 127.
    if (pid_ == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        if (inChild)
            inChild();
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    // The parent has closed its write ends by now; holding them would keep end of file from ever
    // arriving.
    outFd_ = out[0];
    errFd_ = err[0];
}

BackgroundProcess::~BackgroundProcess() {
    // Once reaped, the process number may belong to another process, so it must not be signalled.
    if (pid_ > 0 && !status_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    ::close(outFd_);
    ::close(errFd_);
}

BackgroundProcess::Read BackgroundProcess::readSome(int waitMs) {
    pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
    if (fds[0].fd < 0 && fds[1].fd < 0)
        return Read::ended;
    if (::poll(fds, 2, waitMs) <= 0)
        return Read::nothing;
    std::string* into[2] = {&out_, &err_};
    int* fd[2] = {&outFd_, &errFd_};
    for (int i = 0; i < 2; ++i) {
        // A closed stream has descriptor -1, which poll skips with revents 0. A hang-up is
        // reported unasked, and the read then returns 0.
        if (!fds[i].revents)
            continue;
        char buffer[65536];
        const ssize_t n = ::read(*fd[i], buffer, sizeof buffer);
        if (n > 0) {
            into[i]->append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            ::close(*fd[i]);
            *fd[i] = -1;
        }
    }
    return Read::some;
}

void BackgroundProcess::readAvailable() {
    while (readSome(0) == Read::some) {
    }
}

bool BackgroundProcess::readOutputUntil(const std::function<bool(const std::string&)>& done,
                                        std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Output collected by earlier calls counts too, as done sees the whole of out_ before anything
    // is read.
    while (!done(out_)) {
        if (std::chrono::steady_clock::now() > deadline || readSome(20) == Read::ended)
            return done(out_);
    }
    return true;
}

bool BackgroundProcess::readOutputUntil(const std::string& text, std::chrono::milliseconds timeout) {
    return readOutputUntil([&](const std::string& output) { return output.find(text) != std::string::npos; },
                           timeout);
}

std::optional<int> BackgroundProcess::finish(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline && readSome(20) != Read::ended) {
    }
    if (outFd_ >= 0 || errFd_ >= 0)
        return std::nullopt;
    int status = 0;
    ::waitpid(pid_, &status, 0);
    // Stored before the exit is judged, so a process ended by a signal counts as reaped too.
    status_ = status;
    if (!WIFEXITED(status))
        return std::nullopt;
    return WEXITSTATUS(status);
}

void BackgroundProcess::signal(int number) {
    ::kill(pid_, number);
}

void BackgroundProcess::closeOutput() {
    ::close(outFd_);
    outFd_ = -1;
}
