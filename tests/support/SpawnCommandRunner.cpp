/*
 * Runs a program with posix_spawn, records the call and collects its standard output through a
 * pipe. Input comes from /dev/null, and standard error is not redirected. The call blocks until
 * the output ends and the child has exited.
 */
#include "SpawnCommandRunner.h"

#include "System/TextEncoding.h"

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

CommandResult SpawnCommandRunner::runCommand(const std::string& program,
                                             const std::vector<std::string>& arguments) {
    // Recorded first, so calls that fail to start are listed too.
    calls_.emplace_back(program, arguments);
    CommandResult result;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return result;

    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    const int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While the parent held this write end open, the read loop below would never see the end of
    // the output.
    close(fds[1]);
    if (error != 0) {
        close(fds[0]);
        return result;
    }

    std::string bytes;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) != 0) {
        if (n > 0)
            bytes.append(buffer, static_cast<std::size_t>(n));
        else if (errno != EINTR)
            break;
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.started = true;
    // Death by a signal is reported as a shell does: signal 9 gives 137.
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // Output that is not valid UTF-8 is dropped, while the exit status is still reported.
    if (TextEncoding::isValidUtf8(bytes))
        result.output = std::move(bytes);
    return result;
}
