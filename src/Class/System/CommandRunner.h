#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

struct CommandResult {
    bool started = false;              // false when the program could not be run at all
    int exitStatus = -1;               // exit code, or 128 + signal number; -1 when not started
    std::optional<std::string> output; // whole standard output, absent when not valid UTF-8 or not started
    std::string outputBytes;           // the same bytes, UTF-8 or not, for a caller that decodes by line
    std::string errorOutput;           // standard error, when it was asked to be captured
    bool timedOut = false;             // stopped (with its process group) at its time limit
    bool outputCut = false;            // stopped for writing more than its output limit
};

// How long a command may run and how much it may write before it is stopped.
struct CommandLimits {
    std::chrono::milliseconds timeLimit = std::chrono::seconds(10);
    std::size_t outputLimit = 16 * 1024 * 1024; // bytes, each stream
};

// Runs a program by path with its arguments as given, no shell. The child gets its own standard input
// pipe and its standard output is read to the end while waiting. Standard error is left as it is, or
// captured where a caller wants to show the program's own complaint. A command past its limits is
// stopped, with every process it started, and reported as such.
class CommandRunner {
public:
    enum class StandardError { Inherit, Capture };

    virtual ~CommandRunner() = default;
    virtual CommandResult run(const std::string& program, const std::vector<std::string>& arguments,
                              StandardError standardError, const CommandLimits& limits) = 0;
    CommandResult run(const std::string& program, const std::vector<std::string>& arguments,
                      StandardError standardError) {
        return run(program, arguments, standardError, CommandLimits{});
    }

    CommandResult runCommand(const std::string& program, const std::vector<std::string>& arguments) {
        return run(program, arguments, StandardError::Inherit);
    }
    // The program's standard output as text, absent when it was stopped at its limits; the exit status
    // is not examined.
    std::optional<std::string> runCommandWithCommand(const std::string& program,
                                                     const std::vector<std::string>& arguments,
                                                     const CommandLimits& limits = {}) {
        return run(program, arguments, StandardError::Inherit, limits).output;
    }
};
