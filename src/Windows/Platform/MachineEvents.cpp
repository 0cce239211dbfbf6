/*
 * Waits on the machine watcher's descriptors and passes on what it gathered: a registry change
 * goes to the machine, the others become notifications on one of two centers. A descriptor is only
 * a wake-up; what changed comes from takeChanges(), so every notifier can share one handler.
 */
#include "MachineEvents.h"

#include "EventCenter/EventCenter.h"
#include "Machine.h"
#include "MachineWatcher.h"
#include "System/Diagnostics.h"
#include "ThunderboltDevice/ThunderBoltMonitor.h"
#include "Ulvane_MainWindows/MainWindow.h"

MachineEvents::MachineEvents(Machine& machine, std::unique_ptr<MachineWatcher> watcher, EventCenter& center,
                             EventCenter& volumeCenter, QObject* parent)
    : QObject(parent), machine_(machine), watcher_(std::move(watcher)), center_(center),
      volumeCenter_(volumeCenter) {
    for (const MachineWatcher::Descriptor& descriptor : watcher_->descriptors()) {
        // On Linux a file such as /proc/self/mountinfo is always readable and signals a change as
        // a priority event; a Read notifier on it would fire over and over.
        const auto type = descriptor.event == MachineWatcher::Descriptor::Event::priority
                              ? QSocketNotifier::Exception
                              : QSocketNotifier::Read;
        auto notifier = std::make_unique<QSocketNotifier>(descriptor.fd, type);
        connect(notifier.get(), &QSocketNotifier::activated, this, [this] { handleChanges(); });
        notifiers_.push_back(std::move(notifier));
    }
}

// The notifiers are the last member, so they go before the watcher whose descriptors they watch.
MachineEvents::~MachineEvents() = default;

void MachineEvents::handleChanges() {
    for (MachineWatcher::Change change : watcher_->takeChanges()) {
        switch (change) {
        // After a failure the loop goes on, so later changes are still delivered.
        case MachineWatcher::Change::registry:
            // A registry that cannot be read again stays as it was.
            if (const Failure failure = machine_.reloadRegistry())
                Diagnostics::log("The registry was not read again: " + *failure);
            break;
        case MachineWatcher::Change::makerDisks:
            center_.postNotificationName(ThunderBoltMonitor::kAttachedNotification);
            break;
        case MachineWatcher::Change::volumeMounted:
            volumeCenter_.postNotificationName(MainWindow::kDidMountNotification);
            break;
        case MachineWatcher::Change::volumeUnmounted:
            volumeCenter_.postNotificationName(MainWindow::kDidUnmountNotification);
            break;
        case MachineWatcher::Change::volumeRenamed:
            volumeCenter_.postNotificationName(MainWindow::kDidRenameVolumeNotification);
            break;
        }
    }
}
