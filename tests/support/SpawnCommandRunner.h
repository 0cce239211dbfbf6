#pragma once

#include "System/PosixCommandRunner.h"

#include <string>
#include <utility>
#include <vector>

// The program's own child-process runner, recording each call so a test can see which program the code
// under test chose and with which arguments.
class SpawnCommandRunner : public PosixCommandRunner {
public:
    using PosixCommandRunner::run;
    CommandResult run(const std::string& program, const std::vector<std::string>& arguments,
                      StandardError standardError, const CommandLimits& limits) override {
        calls_.emplace_back(program, arguments);
        return PosixCommandRunner::run(program, arguments, standardError, limits);
    }

    const std::vector<std::pair<std::string, std::vector<std::string>>>& calls() const { return calls_; }

private:
    std::vector<std::pair<std::string, std::vector<std::string>>> calls_;
};
