#pragma once

#include <optional>
#include <string>
#include <vector>

struct CommandResult {
    bool started = false;              // false when the program could not be run at all
    int exitStatus = -1;               // exit code, or 128 + signal number; -1 when not started
    std::optional<std::string> output; // whole standard output, absent when not valid UTF-8 or not started
    std::string errorOutput;           // standard error, when it was asked to be captured
};

// Runs a program by path with its arguments as given, no shell. The child gets its own standard input
// pipe and its standard output is read to the end while waiting. Standard error is left as it is, or
// captured where a caller wants to show the program's own complaint.
class CommandRunner {
public:
    enum class StandardError { Inherit, Capture };

    virtual ~CommandRunner() = default;
    virtual CommandResult run(const std::string& program, const std::vector<std::string>& arguments,
                              StandardError standardError) = 0;

    CommandResult runCommand(const std::string& program, const std::vector<std::string>& arguments) {
        return run(program, arguments, StandardError::Inherit);
    }
    // The program's standard output as text; the exit status is not examined.
    std::optional<std::string> runCommandWithCommand(const std::string& program,
                                                     const std::vector<std::string>& arguments) {
        return run(program, arguments, StandardError::Inherit).output;
    }
};
