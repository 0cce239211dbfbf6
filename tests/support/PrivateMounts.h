#pragma once

#include <optional>
#include <string>

// Puts the test process in a mount namespace of its own with every mount private, so that what the test
// and its child processes mount never reaches the machine's mount table and goes with the process. Root
// only, and before the process starts threads (a thread running already would stay behind). Absent once
// done (also when done before), else why not.
std::optional<std::string> enterPrivateMountNamespace();
