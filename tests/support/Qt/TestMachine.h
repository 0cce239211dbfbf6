#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include <QObject>

#include "EventCenter/EventCenter.h"
#include "Machine.h"
#include "Platform/QtMainQueue.h"
#include "Ulvane_MainWindows/MainWindow.h"

// A whole machine for window tests, opened from a world folder (its own free-space and disk tools, run as
// real child processes) or given (the live machine), with the two event centers and the Qt main queue.
class TestMachine {
public:
    explicit TestMachine(const std::filesystem::path& world);
    explicit TestMachine(std::unique_ptr<Machine> given);

    MainWindowServices services() {
        return MainWindowServices{center,
                                  volumeCenter,
                                  queue,
                                  machine->registry(),
                                  machine->runner(),
                                  machine->diskJobs(),
                                  settings,
                                  [this] { machine->reloadRegistry(); },
                                  buses,
                                  {}};
    }

    std::unique_ptr<Machine> machine;
    MachineSettings settings;
    // A test reaches no desktop's buses: none listens here unless it starts its own and says where.
    DesktopBuses buses{"unix:path=/nonexistent/system_bus_socket", "unix:path=/nonexistent/session_bus"};
    EventCenter center;
    EventCenter volumeCenter;
    QObject queueContext;
    QtMainQueue queue{&queueContext};
};

// A world with the startup disk alone: no enclosure, no other disk.
std::filesystem::path buildEmptyWorld(const std::filesystem::path& folder, const std::string& login = "ada");
