#pragma once

#include "CommandRunner.h"

// Starts the program with posix_spawn (no shell) and the program's environment.
class PosixCommandRunner : public CommandRunner {
public:
    CommandResult run(const std::string& program, const std::vector<std::string>& arguments,
                      StandardError standardError) override;
    // Also writes inputText (at most a pipe's capacity, 64 KiB) to the program's standard input.
    CommandResult runWithInput(const std::string& program, const std::vector<std::string>& arguments,
                               const std::string& inputText, StandardError standardError);
};
