#pragma once

#include "System/CommandRunner.h"

#include <string>
#include <utility>
#include <vector>

// Runs a real child process for core tests, which do not link the platform layer. Records each call so a
// test can see which program the code under test chose.
class SpawnCommandRunner : public CommandRunner {
public:
    CommandResult runCommand(const std::string& program, const std::vector<std::string>& arguments) override;

    const std::vector<std::pair<std::string, std::vector<std::string>>>& calls() const { return calls_; }

private:
    std::vector<std::pair<std::string, std::vector<std::string>>> calls_;
};
