#pragma once

#include <memory>
#include <string>

#include "EventCenter/EventCenter.h"

class Machine;
class MainWindow;
class QObject;
class QtMainQueue;
class WorldEvents;

// Owns the machine the program runs on, the application's event centers, its main queue and the windows.
// Creates the main window on first use; at launch shows it, gives it the edition key and starts it.
class UlvaneAppDelegate {
public:
    UlvaneAppDelegate(std::string edition, std::unique_ptr<Machine> machine);
    ~UlvaneAppDelegate();

    const std::string& edition() const { return edition_; }
    void applicationDidFinishLaunching();
    // Closing the main window, the last one open, ends the program.
    bool applicationShouldTerminateAfterLastWindowClosed() const { return true; }
    MainWindow& mainWindow();

private:
    std::string edition_;
    std::unique_ptr<Machine> machine_;
    EventCenter center_;
    EventCenter volumeCenter_;
    std::unique_ptr<QObject> queueContext_;
    std::unique_ptr<QtMainQueue> mainQueue_;
    std::unique_ptr<WorldEvents> worldEvents_;
    std::unique_ptr<MainWindow> mainWindow_;
};
