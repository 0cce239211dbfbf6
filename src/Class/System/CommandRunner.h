#pragma once

#include <optional>
#include <string>
#include <vector>

struct CommandResult {
    bool started = false;              // false when the program could not be run at all
    int exitStatus = -1;               // exit code, or 128 + signal number; -1 when not started
    std::optional<std::string> output; // whole standard output, absent when not valid UTF-8 or not started
};

// Runs a program by path with its arguments as given, no shell. The child gets its own standard input
// pipe, its standard output is read to the end while waiting, standard error is left as it is.
class CommandRunner {
public:
    virtual ~CommandRunner() = default;
    virtual CommandResult runCommand(const std::string& program, const std::vector<std::string>& arguments) = 0;

    // The program's standard output as text; the exit status is not examined.
    std::optional<std::string> runCommandWithCommand(const std::string& program,
                                                     const std::vector<std::string>& arguments) {
        return runCommand(program, arguments).output;
    }
};
