#pragma once

#include "CommandRunner.h"

// Starts the program with posix_spawn (no shell) and the program's environment, in a process group of
// its own so that a command past its limits is stopped with everything it started.
class PosixCommandRunner : public CommandRunner {
public:
    using CommandRunner::run;
    CommandResult run(const std::string& program, const std::vector<std::string>& arguments,
                      StandardError standardError, const CommandLimits& limits) override;
    // Also writes inputText (at most a pipe's capacity, 64 KiB) to the program's standard input.
    CommandResult runWithInput(const std::string& program, const std::vector<std::string>& arguments,
                               const std::string& inputText, StandardError standardError,
                               const CommandLimits& limits = {});
};
