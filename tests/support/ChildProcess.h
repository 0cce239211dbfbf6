#pragma once

#include <string>
#include <vector>

// Runs a program to its end through the program's own runner, both output streams captured.
struct ChildProcessResult {
    int exitStatus = -1; // exit code, or 128 + signal number; -1 when it could not be started
    std::string output;
    std::string errorOutput;
};

ChildProcessResult runChildProcess(const std::string& program, const std::vector<std::string>& arguments);
