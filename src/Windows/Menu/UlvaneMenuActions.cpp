#include "UlvaneMenuActions.h"

#include "Help/WebPages.h"
#include "LogDataWindows/LogDataWindows.h"
#include "VersionWindows/VersionWindow.h"

UlvaneMenuActions::UlvaneMenuActions(MachineSettings settings, WebAddresses addresses, std::string ownVersion,
                                     QObject* parent)
    : QObject(parent), settings_(std::move(settings)), addresses_(std::move(addresses)),
      ownVersion_(std::move(ownVersion)) {}

UlvaneMenuActions::~UlvaneMenuActions() = default;

LogDataWindows& UlvaneMenuActions::logDataWindow() {
    if (!logDataWindow_)
        logDataWindow_ = std::make_unique<LogDataWindows>(settings_);
    return *logDataWindow_;
}

VersionWindow& UlvaneMenuActions::versionWindow() {
    if (!versionWindow_)
        versionWindow_ = std::make_unique<VersionWindow>(addresses_, ownVersion_);
    return *versionWindow_;
}

void UlvaneMenuActions::showLogDataWindows() {
    auto& window = logDataWindow();
    window.show();
    window.raise();
    window.activateWindow();
}

void UlvaneMenuActions::checkForUpdats() {
    versionWindow().checkVersion();
}

void UlvaneMenuActions::howToUse() {
    WebPages::openProductPage(addresses_);
}
