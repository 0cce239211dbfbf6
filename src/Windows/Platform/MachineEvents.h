#pragma once

#include <memory>
#include <vector>

#include <QObject>
#include <QSocketNotifier>

class EventCenter;
class Machine;
class MachineWatcher;

// Brings what happens to the machine into the running program, on the Qt event loop: a changed device
// registry is read again by the machine, whose registry then notifies what was added or removed; a change
// of the maker's disks is posted on the application's center as the hot-plug monitor posts an
// enclosure's arrival, so that the window looks at the bays again (after a run, when one is under way);
// a volume mounted, unmounted or renamed is posted on the volume center.
class MachineEvents : public QObject {
    Q_OBJECT
public:
    MachineEvents(Machine& machine, std::unique_ptr<MachineWatcher> watcher, EventCenter& center,
                  EventCenter& volumeCenter, QObject* parent = nullptr);
    ~MachineEvents() override;

    // Takes the changes the watcher has seen; its socket notifiers call this when some are waiting.
    void handleChanges();

private:
    Machine& machine_;
    std::unique_ptr<MachineWatcher> watcher_;
    EventCenter& center_;
    EventCenter& volumeCenter_;
    std::vector<std::unique_ptr<QSocketNotifier>> notifiers_;
};
