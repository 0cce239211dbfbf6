#include "ChildProcess.h"

#include "System/PosixCommandRunner.h"

ChildProcessResult runChildProcess(const std::string& program, const std::vector<std::string>& arguments) {
    PosixCommandRunner runner;
    auto result = runner.run(program, arguments, CommandRunner::StandardError::Capture);
    return {result.exitStatus, result.output.value_or("<output is not UTF-8>"), std::move(result.errorOutput)};
}
