#pragma once

#include <memory>

#include <QObject>
#include <QSocketNotifier>

class EventCenter;
class Machine;
class WorldWatcher;

// Brings what happens to a world into the running program, on the Qt event loop: a new registry snapshot
// (a plug or unplug) is handed to the machine's registry, whose notifications then fire; a volume folder
// appearing, leaving or renamed under Volumes/ is posted as a mount, unmount or rename on the volume center.
class WorldEvents : public QObject {
    Q_OBJECT
public:
    WorldEvents(Machine& machine, std::unique_ptr<WorldWatcher> watcher, EventCenter& volumeCenter,
                QObject* parent = nullptr);
    ~WorldEvents() override;

    // Takes the changes the watcher has seen; the socket notifier calls this when some are waiting.
    void handleChanges();

private:
    Machine& machine_;
    std::unique_ptr<WorldWatcher> watcher_;
    EventCenter& volumeCenter_;
    QSocketNotifier notifier_;
};
