/*
 * Passes on what a watcher reports through its single file descriptor. When the descriptor becomes
 * readable, handleChanges takes the changes and either has the machine reload its registry or
 * posts a mount, unmount or rename notification on the volume center.
 */
#include "WorldEvents.h"

#include "EventCenter/EventCenter.h"
#include "Machine.h"
#include "System/Diagnostics.h"
#include "Ulvane_MainWindows/MainWindow.h"
#include "WorldWatcher.h"

// The notifier reads its descriptor from the member, as the parameter has been moved from;
// watcher_ must therefore be declared before notifier_.
WorldEvents::WorldEvents(Machine& machine, std::unique_ptr<WorldWatcher> watcher, EventCenter& volumeCenter,
                         QObject* parent)
    : QObject(parent), machine_(machine), watcher_(std::move(watcher)), volumeCenter_(volumeCenter),
      notifier_(watcher_->fileDescriptor(), QSocketNotifier::Read) {
    connect(&notifier_, &QSocketNotifier::activated, this, [this] { handleChanges(); });
}

WorldEvents::~WorldEvents() = default;

void WorldEvents::handleChanges() {
    for (WorldWatcher::Change change : watcher_->takeChanges()) {
        switch (change) {
        // A failed reload is only logged, and later changes in the same batch are still handled.
        case WorldWatcher::Change::registry:
            // A snapshot that fails its check leaves the registry as it was.
            if (const Failure failure = machine_.reloadRegistry())
                Diagnostics::log("Registry snapshot not taken: " + *failure);
            break;
        case WorldWatcher::Change::volumeMounted:
            volumeCenter_.postNotificationName(MainWindow::kDidMountNotification);
            break;
        case WorldWatcher::Change::volumeUnmounted:
            volumeCenter_.postNotificationName(MainWindow::kDidUnmountNotification);
            break;
        case WorldWatcher::Change::volumeRenamed:
            volumeCenter_.postNotificationName(MainWindow::kDidRenameVolumeNotification);
            break;
        }
    }
}
