#pragma once

#include <memory>
#include <vector>

#include <QObject>
#include <QSocketNotifier>

class EventCenter;
class Machine;
class MachineWatcher;

// Brings what happens to the machine into the running program, on the Qt event loop: a changed device
// registry is read again by the machine, whose registry then notifies what was added or removed; a volume
// mounted, unmounted or renamed is posted on the volume center.
class MachineEvents : public QObject {
    Q_OBJECT
public:
    MachineEvents(Machine& machine, std::unique_ptr<MachineWatcher> watcher, EventCenter& volumeCenter,
                  QObject* parent = nullptr);
    ~MachineEvents() override;

    // Takes the changes the watcher has seen; its socket notifiers call this when some are waiting.
    void handleChanges();

private:
    Machine& machine_;
    std::unique_ptr<MachineWatcher> watcher_;
    EventCenter& volumeCenter_;
    std::vector<std::unique_ptr<QSocketNotifier>> notifiers_;
};
