#include "UlvaneAppDelegate.h"

#include <QApplication>
#include <QObject>

#include "Platform/QtMainQueue.h"
#include "Ulvane_MainWindows/MainWindow.h"

UlvaneAppDelegate::UlvaneAppDelegate(std::string edition, MachineSettings settings)
    : edition_(std::move(edition)), settings_(std::move(settings)),
      queueContext_(std::make_unique<QObject>()),
      mainQueue_(std::make_unique<QtMainQueue>(queueContext_.get())) {}

UlvaneAppDelegate::~UlvaneAppDelegate() = default;

MainWindow& UlvaneAppDelegate::mainWindow() {
    if (!mainWindow_)
        mainWindow_ = std::make_unique<MainWindow>(center_, *mainQueue_, settings_);
    return *mainWindow_;
}

void UlvaneAppDelegate::applicationDidFinishLaunching() {
    QApplication::setQuitOnLastWindowClosed(applicationShouldTerminateAfterLastWindowClosed());
    MainWindow& window = mainWindow();
    window.show();
    window.setUIVersion(QString::fromStdString(edition_));
    window.startMainWindow();
}
