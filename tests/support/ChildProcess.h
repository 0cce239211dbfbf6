#pragma once

#include <string>
#include <vector>

// Runs a program to its end with both output streams captured (no shell).
struct ChildProcessResult {
    int exitStatus = -1; // exit code, or 128 + signal number; -1 when it could not be started
    std::string output;
    std::string errorOutput;
};

ChildProcessResult runChildProcess(const std::string& program, const std::vector<std::string>& arguments);
