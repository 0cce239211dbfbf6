/*
 * Puts together settings, a registry tree and a command runner, either from a world folder or from
 * the live machine. Whether worldFolder_ is set is what later tells the two apart, when
 * reloadRegistry chooses its source.
 */
#include "Machine.h"

#include "LiveRegistry.h"
#include "MachineSettingsFactory.h"
#include "World.h"

Machine::Machine(MachineSettings settings, std::shared_ptr<const IORegistryTree> tree,
                 std::optional<std::filesystem::path> worldFolder)
    : settings_(std::move(settings)), registry_(std::move(tree)), worldFolder_(std::move(worldFolder)) {}

// Stops at the first step that fails and passes on its message, so no Machine exists with only
// part of its data.
Result<std::unique_ptr<Machine>> Machine::openWorld(const std::filesystem::path& folder) {
    using MachineResult = Result<std::unique_ptr<Machine>>;
    auto world = World::open(folder);
    if (!world)
        return MachineResult::failure(world.error());
    auto settings = MachineSettingsFactory::forWorld(world->root());
    if (!settings)
        return MachineResult::failure(settings.error());
    auto tree = world->loadRegistry();
    if (!tree)
        return MachineResult::failure(tree.error());
    return MachineResult::success(std::unique_ptr<Machine>(
        new Machine(std::move(settings.value()),
                    std::shared_ptr<const IORegistryTree>(std::move(tree.value())), world->root())));
}

std::unique_ptr<Machine> Machine::live() {
    auto settings = MachineSettingsFactory::forLiveMachine();
    // The model must be read here, before settings is moved into the Machine below.
    std::shared_ptr<const IORegistryTree> tree = LiveRegistry::read(settings.machineModel);
    return std::unique_ptr<Machine>(new Machine(std::move(settings), std::move(tree), std::nullopt));
}

// Only the tree is renewed; the settings stay as they were at opening.
Failure Machine::reloadRegistry() {
    if (!worldFolder_) {
        registry_.replaceTree(LiveRegistry::read(settings_.machineModel));
        return std::nullopt;
    }
    auto world = World::open(*worldFolder_);
    if (!world)
        return world.error();
    auto tree = world->loadRegistry();
    if (!tree)
        return tree.error();
    // Reached only after both checks have passed, which keeps the old tree in place on failure.
    registry_.replaceTree(std::shared_ptr<const IORegistryTree>(std::move(tree.value())));
    return std::nullopt;
}
