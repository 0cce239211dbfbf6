/*
 * Picks the watcher that stands behind the interface: a machine with a world folder gets a
 * WorldWatcher on it, else a LiveWatcher on the mount table and disk jobs. An error from start()
 * reaches the caller unchanged.
 */
#include "MachineWatcher.h"

#include "LiveWatcher.h"
#include "Machine.h"
#include "WorldWatcher.h"

Result<std::unique_ptr<MachineWatcher>> MachineWatcher::forMachine(const Machine& machine) {
    using WatcherResult = Result<std::unique_ptr<MachineWatcher>>;
    if (machine.worldFolder()) {
        auto watcher = WorldWatcher::start(*machine.worldFolder());
        if (!watcher)
            return WatcherResult::failure(watcher.error());
        return WatcherResult::success(std::move(watcher.value()));
    }
    auto watcher = LiveWatcher::start(machine.settings().mountInfoFile, &machine.diskJobs());
    if (!watcher)
        return WatcherResult::failure(watcher.error());
    return WatcherResult::success(std::move(watcher.value()));
}
