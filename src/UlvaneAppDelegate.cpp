/*
 * Builds the parts of the running program from one machine and brings them up at launch. The main
 * window and the menu commands are made on first use, and the launch step is what asks for both.
 * The window gets the event centers, the main queue and the machine's services when it is made;
 * the watcher for hot-plug and volume changes comes last and is given the same two centers.
 */
#include "UlvaneAppDelegate.h"

#include <QApplication>
#include <QMenuBar>
#include <QObject>

#include "BuildSettings.h"
#include "Corvaline_MainWindows/Corvaline.h"
#include "Edition/Edition.h"
#include "Help/WebPages.h"
#include "Machine.h"
#include "Menu/UlvaneMenuActions.h"
#include "Platform/LiveAutomount.h"
#include "Platform/QtMainQueue.h"
#include "Platform/MachineEvents.h"
#include "System/Diagnostics.h"
#include "Ulvane_MainWindows/MainWindow.h"
#include "MachineWatcher.h"

// Members are initialized in the header's order, so queueContext_ already exists when mainQueue_
// takes its pointer.
UlvaneAppDelegate::UlvaneAppDelegate(std::string edition, std::unique_ptr<Machine> machine)
    : edition_(std::move(edition)), machine_(std::move(machine)), queueContext_(std::make_unique<QObject>()),
      mainQueue_(std::make_unique<QtMainQueue>(queueContext_.get())) {}

UlvaneAppDelegate::~UlvaneAppDelegate() {
    // The window goes first: it stops the workers that post on the centers and the queue.
    mainWindow_.reset();
}

MainWindow& UlvaneAppDelegate::mainWindow() {
    if (!mainWindow_) {
        MainWindowServices services{center_,
                                    volumeCenter_,
                                    *mainQueue_,
                                    machine_->registry(),
                                    machine_->runner(),
                                    machine_->diskJobs(),
                                    machine_->settings(),
                                    [this] {
                                        // A failed reload is only logged; the caller gets no
                                        // result to act on.
                                        if (const Failure failure = machine_->reloadRegistry())
                                            Diagnostics::log("The registry was not read again: " + *failure);
                                    },
                                    DesktopBuses{}, // the desktop's own buses
                                    {}};
        // This has to happen before the services are moved into the window, which leaves nothing
        // here to serve. For a world there is no automount, and the services go on as they are.
        automount_ = LiveAutomount::forMachine(*machine_);
        if (automount_)
            automount_->serve(services);
        mainWindow_ = std::make_unique<MainWindow>(std::move(services));
    }
    return *mainWindow_;
}

UlvaneMenuActions& UlvaneAppDelegate::menuActions() {
    if (!menuActions_) {
        menuActions_ = std::make_unique<UlvaneMenuActions>(machine_->settings(), WebPages::webAddresses(),
                                                           BuildSettings::version);
    }
    return *menuActions_;
}

void UlvaneAppDelegate::applicationDidFinishLaunching() {
    QApplication::setQuitOnLastWindowClosed(applicationShouldTerminateAfterLastWindowClosed());
    MainWindow& window = mainWindow();
    menuActions().installMenus(*window.menuBar());
    window.show();
    window.setUIVersion(QString::fromStdString(edition_));
    window.startMainWindow();
    if (Edition::showsBannerWindow(edition_)) {
        bannerWindow_ = std::make_unique<Corvaline>(WebPages::webAddresses(), BuildSettings::version);
        // The greeting alone never keeps the program running.
        bannerWindow_->setAttribute(Qt::WA_QuitOnClose, false);
        bannerWindow_->showAsSplash();
    }
    // Without a watcher the launch still counts: the windows are already up, machineEvents_ stays
    // null and the reason goes to the log.
    Result<std::unique_ptr<MachineWatcher>> watcher = MachineWatcher::forMachine(*machine_);
    if (!watcher) {
        Diagnostics::log("Hot-plug and volume changes are not seen: " + watcher.error());
        return;
    }
    machineEvents_ =
        std::make_unique<MachineEvents>(*machine_, std::move(watcher.value()), center_, volumeCenter_);
}
