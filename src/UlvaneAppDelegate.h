#pragma once

#include <memory>
#include <string>

#include "EventCenter/EventCenter.h"
#include "System/MachineSettings.h"

class MainWindow;
class QObject;
class QtMainQueue;

// Owns the application's event center, its main queue and its windows. Creates the main window on first
// use; at launch shows it, gives it the edition key and starts it.
class UlvaneAppDelegate {
public:
    UlvaneAppDelegate(std::string edition, MachineSettings settings);
    ~UlvaneAppDelegate();

    const std::string& edition() const { return edition_; }
    void applicationDidFinishLaunching();
    // Closing the main window, the last one open, ends the program.
    bool applicationShouldTerminateAfterLastWindowClosed() const { return true; }
    MainWindow& mainWindow();

private:
    std::string edition_;
    MachineSettings settings_;
    EventCenter center_;
    std::unique_ptr<QObject> queueContext_;
    std::unique_ptr<QtMainQueue> mainQueue_;
    std::unique_ptr<MainWindow> mainWindow_;
};
