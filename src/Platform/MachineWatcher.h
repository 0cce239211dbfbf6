#pragma once

#include "Result.h"

#include <memory>
#include <vector>

class Machine;

// What the machine the program runs on reports while it runs: its device registry changed (a plug or
// unplug), a disk of the maker's came, went or changed (a late disk, a new partition table, file system
// or label: the bays must be looked at again), a volume was mounted, unmounted or renamed. The owner polls
// each descriptor on its event loop for its event and calls takeChanges() when one of them fires.
class MachineWatcher {
public:
    enum class Change { registry, makerDisks, volumeMounted, volumeUnmounted, volumeRenamed };

    struct Descriptor {
        enum class Event { readable, priority };
        int fd;
        Event event;
    };

    // A world's folders, or the live machine's device events and mount table.
    static Result<std::unique_ptr<MachineWatcher>> forMachine(const Machine& machine);

    virtual ~MachineWatcher() = default;
    virtual std::vector<Descriptor> descriptors() const = 0;
    // The changes since the last call, in the order they were seen; empty when there are none. Never
    // blocks.
    virtual std::vector<Change> takeChanges() = 0;
};
