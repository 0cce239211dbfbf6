#pragma once

#include "CommandRunner.h"

// Starts the program with posix_spawn (no shell) and the program's environment.
class PosixCommandRunner : public CommandRunner {
public:
    CommandResult run(const std::string& program, const std::vector<std::string>& arguments,
                      StandardError standardError) override;
};
