/*
 * Opens a machine from a world folder, turning a failure into an exception, and describes a
 * minimal world for buildWorld to write.
 */
#include "TestMachine.h"

#include <stdexcept>

#include "WorldFixture.h"

namespace {
std::unique_ptr<Machine> openWorld(const std::filesystem::path& world) {
    Result<std::unique_ptr<Machine>> opened = Machine::openWorld(world);
    if (!opened)
        throw std::runtime_error(opened.error());
    return std::move(opened.value());
}
} // namespace

TestMachine::TestMachine(const std::filesystem::path& world) : TestMachine(openWorld(world)) {}

// The settings come from the machine member, not from the emptied parameter; this works because
// machine is declared before settings and is therefore initialised first.
TestMachine::TestMachine(std::unique_ptr<Machine> given)
    : machine(std::move(given)), settings(machine->settings()) {}

std::filesystem::path buildEmptyWorld(const std::filesystem::path& folder, const std::string& login) {
    IORegistryTree tree;
    tree.root = std::make_unique<IORegistryEntry>();
    tree.root->name = "Root";
    tree.root->className = "IORegistryEntry";
    tree.superclassOf = {{"IOService", "IORegistryEntry"}};
    MachineDescription machine;
    machine.loginName = login;
    machine.mounts.push_back(MountEntry{"/dev/disk1s1", "/", 2000000});
    return buildWorld(folder, tree, machine);
}
