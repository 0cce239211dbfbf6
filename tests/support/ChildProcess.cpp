#include "ChildProcess.h"

#include <chrono>

#include "System/PosixCommandRunner.h"

ChildProcessResult runChildProcess(const std::string& program, const std::vector<std::string>& arguments) {
    PosixCommandRunner runner;
    // A test's own set-up commands (mkfs, sfdisk, mount on loop devices) may take long on a busy machine;
    // they are not the program's commands, whose limits the tests check elsewhere.
    CommandLimits limits;
    limits.timeLimit = std::chrono::minutes(2);
    auto result = runner.run(program, arguments, CommandRunner::StandardError::Capture, limits);
    return {result.exitStatus, result.output.value_or("<output is not UTF-8>"), std::move(result.errorOutput)};
}
