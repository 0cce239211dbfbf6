#pragma once

#include "AdditionSettings.h"
#include "System/MachineSettings.h"
#include "VersionCheck/WebAddresses.h"

#include <memory>
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>

class LogDataWindows;
class QAction;
class QMenuBar;
class VersionWindow;

// The application menu's three commands and the two windows they open, each made on first use and
// kept until the program ends; and the switches of the additions (File > Write Hash Manifests), kept in
// the additions' settings file.
class UlvaneMenuActions : public QObject {
    Q_OBJECT
public:
    UlvaneMenuActions(MachineSettings settings, WebAddresses addresses, std::string ownVersion,
                      QObject* parent = nullptr);
    ~UlvaneMenuActions() override;

    LogDataWindows& logDataWindow();
    VersionWindow& versionWindow();

    // Fills a window's menu bar: File (Write Hash Manifests, Quit), Window (Log Browser), Help (How to Use,
    // Check for Updates…), wired to the commands below. Quit ends the program from any of its windows.
    void installMenus(QMenuBar& bar);

public slots:
    void showLogDataWindows();
    void checkForUpdats();
    void howToUse();
    // Writes the settings file; where it cannot be written the item goes back to what the file holds.
    void setWriteHashManifests(bool on);

private:
    MachineSettings settings_;
    WebAddresses addresses_;
    std::string ownVersion_;
    AdditionSettings additions_;
    std::vector<QPointer<QAction>> items_; // "Write Hash Manifests" of every menu bar filled
    std::unique_ptr<LogDataWindows> logDataWindow_;
    std::unique_ptr<VersionWindow> versionWindow_;
};
