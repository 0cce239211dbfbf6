#pragma once

#include <memory>
#include <string>

#include "EventCenter/EventCenter.h"

class Corvaline;
class LiveAutomount;
class Machine;
class MachineEvents;
class MainWindow;
class QObject;
class QtMainQueue;
class UlvaneMenuActions;

// Owns the machine the program runs on, the application's event centers, its main queue, what mounts the
// maker's disks on the live machine, and the windows.
// Creates the main window on first use; at launch gives it the menus, shows it, gives it the edition key
// and starts it, and in the second edition greets the user with the banner window.
class UlvaneAppDelegate {
public:
    UlvaneAppDelegate(std::string edition, std::unique_ptr<Machine> machine);
    ~UlvaneAppDelegate();

    const std::string& edition() const { return edition_; }
    void applicationDidFinishLaunching();
    // Closing the main window, the last one open, ends the program.
    bool applicationShouldTerminateAfterLastWindowClosed() const { return true; }
    MainWindow& mainWindow();
    // The menu's commands with the log browser and the version window; made on first use, kept to the end.
    UlvaneMenuActions& menuActions();
    // The banner window shown at launch in the second edition; null in the first.
    Corvaline* bannerWindow() const { return bannerWindow_.get(); }

private:
    std::string edition_;
    std::unique_ptr<Machine> machine_;
    EventCenter center_;
    EventCenter volumeCenter_;
    std::unique_ptr<QObject> queueContext_;
    std::unique_ptr<QtMainQueue> mainQueue_;
    std::unique_ptr<MachineEvents> machineEvents_;
    // Absent for a world and when turned off (ULVANE_AUTOMOUNT=no).
    std::unique_ptr<LiveAutomount> automount_;
    std::unique_ptr<MainWindow> mainWindow_;
    std::unique_ptr<UlvaneMenuActions> menuActions_;
    std::unique_ptr<Corvaline> bannerWindow_;
};
