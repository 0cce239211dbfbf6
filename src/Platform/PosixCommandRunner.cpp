/*
 * Runs a program to its end and returns its standard output and exit status. Two pipes are made,
 * the child is spawned with them as standard input and output, and the parent then reads until
 * end-of-file before it waits. Standard error is not redirected. The call blocks for as long as
 * the child's output stays open and the child runs.
 */
#include "PosixCommandRunner.h"

#include "System/Diagnostics.h"
#include "System/TextEncoding.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {
// An end that is -1 is not open, so closeBoth() may be called on a pipe that was never opened, was
// half closed or was closed before.
struct Pipe {
    int read = -1;
    int write = -1;
    bool open() {
        int fds[2];
        // Close-on-exec keeps the original descriptors out of the child's program; the copies made
        // by dup2 do not inherit the flag and stay open there.
        if (pipe2(fds, O_CLOEXEC) != 0)
            return false;
        read = fds[0];
        write = fds[1];
        return true;
    }
    void closeBoth() {
        if (read >= 0)
            close(read);
        if (write >= 0)
            close(write);
        read = write = -1;
    }
};
} // namespace

CommandResult PosixCommandRunner::runCommand(const std::string& program,
                                             const std::vector<std::string>& arguments) {
    CommandResult result;
    Pipe input;
    Pipe output;
    if (!input.open() || !output.open()) {
        Diagnostics::log("Could not create pipes for " + program + ": " + std::strerror(errno));
        input.closeBoth();
        output.closeBoth();
        return result;
    }

    // The pointers lead into program and arguments, which outlive the spawn. The list must end
    // with a null pointer.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input.read, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output.write, STDOUT_FILENO);

    pid_t pid = -1;
    const int spawnError = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to give up its copy of the output's write end: while it is open, the read
    // loop below would never see end-of-file.
    close(input.read);
    close(output.write);
    input.read = output.write = -1;
    // posix_spawn returns the error number instead of setting errno.
    if (spawnError != 0) {
        Diagnostics::log("Could not run " + program + ": " + std::strerror(spawnError));
        input.closeBoth();
        output.closeBoth();
        return result;
    }
    // The child reads end-of-file on its standard input at once: we have nothing to tell it.
    close(input.write);
    input.write = -1;

    // Reading comes before waiting, since a child that fills the pipe blocks until someone empties
    // it and would never exit. A read interrupted by a signal is repeated.
    std::string bytes;
    char buffer[65536];
    while (true) {
        const ssize_t n = read(output.read, buffer, sizeof buffer);
        if (n > 0)
            bytes.append(buffer, static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    output.closeBoth();

    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // From here on the child has run. A death by signal is reported the way shells do it: SIGKILL,
    // number 9, gives 137.
    result.started = true;
    // posix_spawn reports a program that exists but cannot be executed as exit status 127.
    if (WIFEXITED(status))
        result.exitStatus = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.exitStatus = 128 + WTERMSIG(status);
    // Output that is not valid UTF-8 is withheld as a whole, while the exit status is still
    // reported.
    if (TextEncoding::isValidUtf8(bytes))
        result.output = std::move(bytes);
    return result;
}
