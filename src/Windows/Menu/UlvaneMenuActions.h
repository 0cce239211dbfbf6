#pragma once

#include "System/MachineSettings.h"
#include "VersionCheck/WebAddresses.h"

#include <memory>
#include <string>

#include <QObject>

class LogDataWindows;
class QMenuBar;
class VersionWindow;

// The application menu's three commands and the two windows they open, each made on first use and
// kept until the program ends.
class UlvaneMenuActions : public QObject {
    Q_OBJECT
public:
    UlvaneMenuActions(MachineSettings settings, WebAddresses addresses, std::string ownVersion,
                      QObject* parent = nullptr);
    ~UlvaneMenuActions() override;

    LogDataWindows& logDataWindow();
    VersionWindow& versionWindow();

    // Fills a window's menu bar: File (Quit), Window (Log Browser), Help (How to Use, Check for Updates…),
    // wired to the commands below. Quit ends the program from any of its windows.
    void installMenus(QMenuBar& bar);

public slots:
    void showLogDataWindows();
    void checkForUpdats();
    void howToUse();

private:
    MachineSettings settings_;
    WebAddresses addresses_;
    std::string ownVersion_;
    std::unique_ptr<LogDataWindows> logDataWindow_;
    std::unique_ptr<VersionWindow> versionWindow_;
};
