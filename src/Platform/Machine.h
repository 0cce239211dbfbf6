#pragma once

#include "Result.h"

#include "DiskUtil/DiskJobClaims.h"
#include "System/IORegistry.h"
#include "System/MachineSettings.h"
#include "System/PosixCommandRunner.h"

#include <filesystem>
#include <memory>
#include <optional>

// The machine the program runs on, as the core sees it: its settings, its device registry and a runner
// for its tools. Either a world folder or the live machine.
class Machine {
public:
    // A world that fails its checks is refused with a message naming what is wrong.
    static Result<std::unique_ptr<Machine>> openWorld(const std::filesystem::path& folder);
    // The live machine; its registry is read from udev and sysfs (LiveRegistry).
    static std::unique_ptr<Machine> live();

    const MachineSettings& settings() const { return settings_; }
    IORegistry& registry() { return registry_; }
    CommandRunner& runner() { return runner_; }
    // The disks the program's own erases and ejects work on: their device events are no hot-plug.
    DiskJobClaims& diskJobs() { return diskJobs_; }
    const DiskJobClaims& diskJobs() const { return diskJobs_; }
    const std::optional<std::filesystem::path>& worldFolder() const { return worldFolder_; }

    // Reads a world's snapshot, or the live machine's devices, again and hands the tree to the registry,
    // which notifies what was added or removed. A snapshot that fails its check leaves the registry as it
    // was and gives the message; the live machine always gives a tree (devices it cannot read are left
    // out with a diagnostic line).
    Failure reloadRegistry();

private:
    Machine(MachineSettings settings, std::shared_ptr<const IORegistryTree> tree,
            std::optional<std::filesystem::path> worldFolder);

    MachineSettings settings_;
    IORegistry registry_;
    PosixCommandRunner runner_;
    DiskJobClaims diskJobs_;
    std::optional<std::filesystem::path> worldFolder_;
};
