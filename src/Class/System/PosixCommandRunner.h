#pragma once

#include "CommandRunner.h"

// Starts the program with posix_spawn (no shell) and the program's environment, in a process group of
// its own so that a command past its limits is stopped with everything it started.
class PosixCommandRunner : public CommandRunner {
public:
    using CommandRunner::run;
    CommandResult run(const std::string& program, const std::vector<std::string>& arguments,
                      StandardError standardError, const CommandLimits& limits) override;
};
